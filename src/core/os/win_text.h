#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

// Text at the Windows API boundary: the core speaks UTF-8, the API UTF-16.
namespace win_text {

// Throws std::invalid_argument for bytes that are not UTF-8.
std::wstring widen(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(const std::wstring& wide);
// The system's own message for an error code (FormatMessageW), without the trailing line end.
std::string systemMessage(DWORD code);

}  // namespace win_text

#endif
