#include "os/shell_link.h"

#include <string_view>

#include "files/win_path.h"
#include "os/win_cmdline.h"

namespace shell_link {

std::string fileNameFor(const std::string& name, const std::string& fallback) {
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool refused = byte < 0x20 || byte == 0x7F ||
                             std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        cleaned += refused ? '_' : c;
    }
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
    while (!cleaned.empty() && cleaned.front() == ' ') cleaned.erase(cleaned.begin());
    if (cleaned.empty() || !win_path::portableNameProblem(cleaned).empty()) cleaned = fallback;
    return cleaned + ".lnk";
}

std::string argumentsText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += win_cmdline::quoteArgument(argument);
    }
    return text;
}

}  // namespace shell_link
