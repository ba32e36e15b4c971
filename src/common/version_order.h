#pragma once

#include <string>

// The order of version texts, shared by the launcher and the server.

// -1, 0 or 1 as a orders below, equal to or above b; a total order (transitive, and swapping
// the texts flips the sign). Texts are trimmed and lower-cased, and one leading "v" is dropped.
// A version is dotted integers (pieces in decimal or "0x" hexadecimal with an optional sign, each
// within 64 bits), optionally followed by a pre-release after "-" and build metadata after "+",
// each dot-separated identifiers of letters, digits and "-". Versions compare as semantic
// versions do: numbers numerically with missing pieces as 0 (1.10 above 1.9, 1.0 equal to
// 1.0.0), then a release above its pre-releases (1.3.0 above 1.3.0-rc.1), whose identifiers
// compare one by one, numeric ones by value and below alphanumeric ones (in ASCII order), with
// the longer list above when all shared identifiers are equal; build metadata is ignored. Blank
// texts order below every version, and texts that are no version above every version, as
// lower-cased text among themselves.
int compareVersions(const std::string& a, const std::string& b);

// True when compareVersions reads the text as a version rather than as plain text.
bool isVersionText(const std::string& text);
