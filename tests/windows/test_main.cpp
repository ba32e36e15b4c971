/*
 * Holds the list of registered tests, records and prints failures, and runs the tests one after
 * another. Registrar objects fill the list before main starts; main clears currentFailed, calls a
 * test, and counts it by what fail() left in that flag.
 */
#include <cstdio>
#include <exception>
#include <string>

#include "test_harness.h"

namespace harness {

namespace {
bool currentFailed = false;
}

// A local static is built on first use, so registrars in other source files can add to it whatever
// the order of static initialization.
std::vector<TestCase>& registry() {
    static std::vector<TestCase> tests;
    return tests;
}

void fail(const char* file, int line, const std::string& message) {
    currentFailed = true;
    std::printf("  %s:%d: failed: %s\n", file, line, message.c_str());
}

std::string describe(const char* value) { return describe(std::string(value)); }

std::string describe(const std::string& value) {
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up out of the control range, so UTF-8 text passes
    // unchanged, while a line feed becomes \x0a.
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace harness

// Runs every registered test, or those whose name holds argv[1].
int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    int passed = 0;
    int failed = 0;
    for (const harness::TestCase& test : harness::registry()) {
        if (!filter.empty() && std::string(test.name).find(filter) == std::string::npos) continue;
        std::printf("[ RUN      ] %s\n", test.name);
        std::fflush(stdout);
        harness::currentFailed = false;
        try {
            // RequireFailed needs no handling, since REQUIRE has called fail() before throwing.
            test.body();
        } catch (const harness::RequireFailed&) {
        } catch (const std::exception& error) {
            harness::fail(__FILE__, __LINE__, std::string("unexpected exception: ") + error.what());
        } catch (...) {
            harness::fail(__FILE__, __LINE__, "unexpected exception");
        }
        std::printf("%s %s\n", harness::currentFailed ? "[  FAILED  ]" : "[       OK ]", test.name);
        std::fflush(stdout);
        (harness::currentFailed ? failed : passed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A filter that matches no test gives exit code 1, so a mistyped name cannot look like
    // success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
