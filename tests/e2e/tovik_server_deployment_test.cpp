// tovik-server as it is deployed: the secret key files it makes, watched through strace.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStandardPaths>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

const std::string kServer = TOVIK_SERVER;

// The lines of an strace log of `tovik-server arguments` that name `file`, with every call
// that takes a file name traced.
std::vector<std::string> fileCallsOf(const std::vector<std::string>& arguments,
                                     const std::string& file, const TempDir& work) {
    const ServerRun run =
        runTovikServer(kServer, arguments, "",
                       {"strace", "-f", "-qq", "-o", work.file("trace.txt"), "-e", "trace=%file"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::istringstream trace(work.read("trace.txt"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(trace, line);) {
        if (line.find('"' + file + '"') != std::string::npos) calls.push_back(line);
    }
    return calls;
}

// A command that makes a secret key, and the key file it makes.
struct KeyFileCase {
    std::string name;
    std::function<std::vector<std::string>(const TempDir& work)> arguments;
    std::string file;  // below the work folder
};

void PrintTo(const KeyFileCase& c, std::ostream* out) { *out << c.name; }

class SecretKeyFiles : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(SecretKeyFiles, AreOwnerOnlyFromTheirCreation) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    }
    const KeyFileCase& c = GetParam();
    TempDir work;
    const std::string file = work.file(c.file);
    const std::vector<std::string> calls = fileCallsOf(c.arguments(work), file, work);

    // Made by exactly one open that creates it with mode 0600: never wider and narrowed later
    // (whatever the umask), never renamed or linked into place from a file made otherwise.
    int creations = 0;
    for (const std::string& call : calls) {
        const std::string name = call.substr(call.find_first_not_of("0123456789 "));
        EXPECT_FALSE(name.starts_with("rename") || name.starts_with("link") ||
                     name.starts_with("symlink") || name.starts_with("mknod"))
            << call;
        EXPECT_FALSE(name.starts_with("chmod") || name.starts_with("fchmodat")) << call;
        if (call.find("O_CREAT") == std::string::npos) continue;
        ++creations;
        EXPECT_NE(call.find("O_EXCL"), std::string::npos) << call;
        EXPECT_NE(call.find(", 0600)"), std::string::npos) << call;
    }
    EXPECT_EQ(creations, 1) << calls.size() << " calls name " << file;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SecretKeyFiles,
    ::testing::Values(KeyFileCase{"InitSigningKey",
                                  [](const TempDir& work) {
                                      return std::vector<std::string>{"init", work.file("data")};
                                  },
                                  "data/signing.key"},
                      KeyFileCase{"KeygenUpdateSigningKey",
                                  [](const TempDir& work) {
                                      return std::vector<std::string>{"keygen", work.file("keys")};
                                  },
                                  "keys/update-signing-key.pem"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& info) { return info.param.name; });

}  // namespace
