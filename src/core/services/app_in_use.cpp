/*
 * Runs a step and turns a FileInUseError from it into an InstallException that names the
 * application to close.
 */
#include "services/app_in_use.h"

#include "errors.h"

namespace app_in_use {

std::string closePrompt(const std::string& appName) {
    return "Close " + appName + " and try again";
}

void guard(const std::string& appName, const std::function<void()>& step) {
    try {
        step();
    } catch (const FileInUseError&) {
        throw InstallException(closePrompt(appName));
    }
}

}  // namespace app_in_use
