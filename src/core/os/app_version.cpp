/*
 * Cuts text at its first "+"; without one, find gives npos and substr keeps everything.
 */
#include "os/app_version.h"

std::string stripBuildMetadata(const std::string& productVersion) {
    return productVersion.substr(0, productVersion.find('+'));
}
