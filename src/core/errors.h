#pragma once

#include <stdexcept>
#include <string>

#include "common/file_system_error.h"

// Errors of the launcher. Each kind's what() is its text form, the text a screen puts into a
// notice after its prefix ("Install failed: " ...).

// An error whose message is meant for the user as it stands.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

class InstallException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

class LaunchException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

class ApiAuthException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The server refused the catalog request's token. Carries nothing.
class CatalogUnauthorizedException : public std::exception {
public:
    const char* what() const noexcept override {
        return "Catalog unavailable. The server refused access (status 401).";
    }
};

// A plain error: its text form is "Exception: " followed by the message.
class PlainException : public std::runtime_error {
public:
    explicit PlainException(const std::string& message)
        : std::runtime_error("Exception: " + message), _message(message) {}
    const std::string& message() const { return _message; }

private:
    std::string _message;
};

// A JSON value of the wrong type in a document the launcher reads.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON document nested deeper than the launcher reads (a hostile answer would otherwise
// exhaust the stack when the document is copied).
class JsonDepthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes that are invalid in the charset they were decoded with.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
