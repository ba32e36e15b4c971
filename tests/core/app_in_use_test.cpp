/*
 * Checks that the guard runs the given step, turns a FileInUseError into an InstallException that
 * names the app, and lets another file system error through.
 */
#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "services/app_in_use.h"
#include "support/thrown_text.h"

namespace {

TEST(AppInUseTest, AFolderStillInUseAsksToCloseTheApp) {
    try {
        app_in_use::guard("Demo App", [] {
            throw FileInUseError("Cannot move C:\\apps\\demo to C:\\apps\\demo_old_1: in use");
        });
        ADD_FAILURE() << "no error";
    } catch (const InstallException& error) {
        EXPECT_EQ(std::string(error.what()), "Close Demo App and try again");
    }
}

TEST(AppInUseTest, OtherFailuresPassUnchanged) {
    EXPECT_THROW(app_in_use::guard("Demo", [] { throw FileSystemError("disk gone"); }),
                 FileSystemError);
    // The type alone would also match a rewrapped error, so the text is compared too.
    EXPECT_EQ(thrownText([] { app_in_use::guard("Demo", [] { throw FileSystemError("gone"); }); }),
              "gone");
    bool ran = false;
    app_in_use::guard("Demo", [&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
