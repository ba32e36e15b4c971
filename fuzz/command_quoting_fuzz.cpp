// The quoting of Windows command lines over any arguments (the input split at each 0x1F byte):
// every argument that can be written is read back unchanged by the C runtime, and in a batch
// file's command line no variable can form from an argument's %.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "os/win_cmdline.h"
#include "support/windows_command_reading.h"

namespace {

// N separators give N+1 parts, and empty parts are kept: "a", 0x1F, 0x1F, "b" becomes "a", "",
// "b". Empty input gives one empty argument, so the list has at least one entry.
std::vector<std::string> splitInput(const std::string& input) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find('\x1f', start);
        // For the last part `end` is npos; the count is then still huge and substr stops at the
        // end of the input.
        parts.push_back(input.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool holds(const std::string& text, const std::string& characters) {
    return text.find_first_of(characters) != std::string::npos;
}

void checkRuntimeQuoting(const std::vector<std::string>& arguments) {
    const std::string program = "C:\\Program Files\\App\\app.exe";
    bool writable = true;
    for (const std::string& argument : arguments) {
        try {
            (void)win_cmdline::quoteArgument(argument);
            // Checked in both directions: an argument with a NUL must be refused, and one without
            // must be accepted.
            FUZZ_CHECK(!holds(argument, std::string(1, '\0')));
        } catch (const std::invalid_argument&) {
            FUZZ_CHECK(holds(argument, std::string(1, '\0')));
            writable = false;
        }
    }
    std::string line;
    try {
        line = win_cmdline::commandLine(program, arguments);
    } catch (const std::invalid_argument&) {
        // The whole line may be refused only if some argument was refused on its own.
        FUZZ_CHECK(!writable);
        return;
    }
    FUZZ_CHECK(writable);
    const std::string quotedProgram = '"' + program + '"';
    FUZZ_CHECK(line.rfind(quotedProgram, 0) == 0);
    // Comparing whole vectors also catches an empty argument that vanishes or one that splits in
    // two.
    FUZZ_CHECK(splitLikeWindows(line.substr(quotedProgram.size())) == arguments);
}

void checkInterpreterQuoting(const std::vector<std::string>& arguments) {
    bool writable = true;
    for (const std::string& argument : arguments) {
        // The explicit length 4 keeps the NUL in the set; without it the string would end before
        // it.
        const bool refused = holds(argument, std::string("\"\r\n\0", 4));
        try {
            const std::string quoted = win_cmdline::quoteForCmd(argument);
            FUZZ_CHECK(!refused);
            FUZZ_CHECK(expandPercents(quoted) == '"' + argument + '"');
        } catch (const std::invalid_argument&) {
            FUZZ_CHECK(refused);
            writable = false;
        }
    }
    try {
        const std::string line = win_cmdline::batchCommandLine("C:\\Windows\\System32\\cmd.exe",
                                                               "updater.bat", arguments);
        FUZZ_CHECK(writable);
        // The double quote is left out here, unlike in the set for single arguments, because
        // quoted arguments bring their own.
        FUZZ_CHECK(!holds(line, std::string("\r\n\0", 3)));
        // The joined line is tested too, since a % in one argument could pair with a % in the
        // next.
        FUZZ_CHECK(expandPercents(line).has_value());
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(!writable);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        splitInput(std::string(reinterpret_cast<const char*>(data), size));
    checkRuntimeQuoting(arguments);
    checkInterpreterQuoting(arguments);
    return 0;
}
