#pragma once

#include <exception>
#include <functional>
#include <string>

// The text of the error that `action` throws, or "(no error)" when it throws none.
inline std::string thrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}
