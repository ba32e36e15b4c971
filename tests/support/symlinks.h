#pragma once

#include <string>

// Symbolic links for the tests of code that must not follow them. std::filesystem cannot make
// them on Windows with mingw-w64's C++ library, so Windows goes through CreateSymbolicLinkW.
void makeFileSymlink(const std::string& target, const std::string& link);
void makeFolderSymlink(const std::string& target, const std::string& link);
// Whether `path` itself is a symbolic link (on Windows, any reparse point).
bool isSymlink(const std::string& path);
