#include "files/atomic_file.h"

#include <algorithm>
#include <cctype>

namespace atomic_file {

namespace {

constexpr std::string_view kSuffix = ".tmp";

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool isTemporaryFor(const std::string& fileName, const std::string& targetName) {
    const std::string prefix = targetName + ".";
    if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string rest = fileName.substr(prefix.size());
    // Ours: "<target>.<digits>-<digits>.tmp".
    if (rest.size() > kSuffix.size() &&
        rest.compare(rest.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        const std::string middle = rest.substr(0, rest.size() - kSuffix.size());
        const auto dash = middle.find('-');
        const auto isDigits = [](const std::string& text) {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        };
        if (dash != std::string::npos && isDigits(middle.substr(0, dash)) &&
            isDigits(middle.substr(dash + 1))) {
            return true;
        }
    }
    // Left by earlier versions, which wrote through a Qt save file: "<target>.XXXXXX" with six
    // random letters and digits. Only a mix of digits and both letter cases counts, so that a
    // name a user gave a copy ("state.json.backup") is never taken for one.
    const auto has = [&](char from, char to) {
        return std::any_of(rest.begin(), rest.end(), [=](char c) { return c >= from && c <= to; });
    };
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), isAlnum) && has('0', '9') &&
           has('A', 'Z') && has('a', 'z');
}

}  // namespace atomic_file
