#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "digest_cache.h"

// The regular file below root named by a path from a request, or nullopt when the path is not
// plainly inside: empty or "." or ".." segments, backslashes, absolute paths, names outside
// letters, digits and "._+-", and links that lead out of root all give nullopt.
std::optional<std::string> resolveInside(const std::string& root, const std::string& relative);

// Answers a GET or HEAD with the file, honouring Range, If-Range, If-None-Match and
// If-Modified-Since; the ETag is the file's SHA-256, the same on every server holding the file.
void sendFile(const httplib::Request& request, httplib::Response& response, const std::string& path,
              const FileStamp& stamp, const std::string& sha256, const std::string& contentType);
