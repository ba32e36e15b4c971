#pragma once

#include <optional>
#include <string>

// For tests only; nothing in the launcher calls it. Makes every later request trust the
// certificate authorities of this PEM bundle in place of the system's, so that a test can serve
// HTTPS from a certificate it made itself. Certificate and host name checks stay on; nullopt
// goes back to the system's bundle.
void setHttpTestCaBundle(std::optional<std::string> pemPath);
