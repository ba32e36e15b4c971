#pragma once

#include <map>
#include <string>

// Everything under a folder, for comparing whole results in tests: each file as its relative
// path ("/" between folders) mapped to its content, each folder as its path with a trailing
// "/" mapped to "", each link as its path with a trailing "@" mapped to its target. Links are
// not followed. A missing folder gives an empty map.
std::map<std::string, std::string> folderTree(const std::string& root);

// The names directly inside a folder, each mapped to whether it is a folder.
std::map<std::string, bool> folderListing(const std::string& folder);
