#include <string>

#include "os/app_version.h"
#include "test_harness.h"
#include "windows_test_support.h"

using winsupport::helperProgram;
using winsupport::utf8Of;

TEST_CASE(runningVersionIsProductVersionBeforeThePlus) {
    // This test executable's resource says "1.4.0+12" (test_version.rc).
    CHECK_EQ(runningProductVersion().value_or("<none>"), std::string("1.4.0"));
}

TEST_CASE(productVersionFollowsTheTranslationTable) {
    // The string block is German / code page 1252, not the usual U.S. English / Unicode.
    CHECK_EQ(productVersionOf(utf8Of(helperProgram("windows_layer_tests.exe"))).value_or("<none>"),
             std::string("1.4.0+12"));
}

TEST_CASE(launcherResourceCarriesTheProjectVersion) {
    CHECK_EQ(productVersionOf(utf8Of(helperProgram("versioned_app.exe"))).value_or("<none>"),
             std::string(TOVIK_VERSION));
}

TEST_CASE(productVersionIsAbsentWithoutResourceOrFile) {
    CHECK(!productVersionOf(utf8Of(helperProgram("argv_echo.exe"))).has_value());
    CHECK(!productVersionOf(utf8Of(helperProgram("no such program.exe"))).has_value());
    // An empty path must give no value either, rather than the version of the running program.
    CHECK(!productVersionOf("").has_value());
}
