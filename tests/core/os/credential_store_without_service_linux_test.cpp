// The system's credential store where there is none: no D-Bus session bus at all, or a bus on
// which no program provides the Secret Service. Each case runs in a child process, so that the
// session bus it sees is its own from the first use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "os/credential_store.h"
#include "services/state_service.h"
#include "support/temp_dir.h"
#include "support/thrown_text.h"

using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// Stops at the open parenthesis because the reason inside may differ between the cases; the test
// checks the closing one separately.
constexpr const char* kNoStore = "Cannot keep the login token: no credential store is available (";

using Results = std::map<std::string, std::string>;

// The marker keeps a file that cannot be opened distinct from an empty one.
std::string fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(missing)";
}

// What the store and the state store do, as name=result lines.
Results exerciseTheStore() {
    Results results;
    // Turns an exception into text, so that one failing step is recorded and the later ones still
    // run.
    const auto outcome = [](const std::function<void()>& action) {
        const std::string text = thrownText(action);
        return text == "(no error)" ? std::string("ok") : text;
    };
    const auto store = CredentialStore::system();
    results["remove"] = outcome([&] { store->remove(); });
    results["read"] = outcome([&] {
        // Finding no token is the expected result, so a token is turned into an error to make it
        // visible in the outcome.
        if (store->read()) throw std::runtime_error("a token");
    });
    results["write"] = outcome([&] { store->write("token"); });

    const ScopedAppDataDir appData;
    StateService states;
    AppState state;
    results["first start"] = outcome([&] { state = states.load(); });
    InstalledAppEntry entry;
    entry.version = "1";
    // A guest's state holds no token, so saving it has to work without a credential store.
    results["recording an install"] = outcome([&] {
        states.save(
            state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("a", entry)));
    });
    // Read after the install was saved, so "unchanged" below proves that the refused login left
    // that record intact.
    const std::string before = fileText(appData.stateFile());
    StateAuth login;
    login.jwt = "token";
    login.role = "Developer";
    results["login"] = outcome([&] { states.save(state.copyWith(std::nullopt, login)); });
    results["file after the login"] =
        fileText(appData.stateFile()) == before ? "unchanged" : "changed";
    return results;
}

// Runs exerciseTheStore in a child whose session bus is `address`.
Results inChild(const std::string& address) {
    // Made before the fork so that both processes share it: the child writes to channel[1] and the
    // parent reads from channel[0].
    int channel[2];
    // With only "error" in the map, the test's first results.at call throws and so fails the test.
    if (::pipe(channel) != 0) return {{"error", "pipe failed"}};
    const pid_t child = ::fork();
    // The address is set in the child's copy of the environment only. The child leaves through
    // _exit, which skips exit handlers and does not flush output buffers copied from the parent.
    if (child == 0) {
        ::close(channel[0]);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::string text;
        // One line for each result, so a result must not contain a line break itself.
        for (const auto& [name, result] : exerciseTheStore()) text += name + "=" + result + "\n";
        if (::write(channel[1], text.data(), text.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // End of file comes once no write end is open, which is why the parent closed its own first.
    // Reading before waitpid keeps a child with much output from blocking on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Results results;
    std::size_t start = 0;
    // For "remove=ok\nread=ok\n" the first break is at 9, so the next line starts at 10. Text
    // after the last break is dropped.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // Splits at the first "=", so a message may contain more of them.
        const auto equals = line.find('=');
        results[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return results;
}

// A session bus with no service files: nothing on it provides or can start the Secret Service.
class BareBus {
public:
    // Any failure on the way leaves the address empty, which the test takes as a reason to skip.
    BareBus() {
        const QString config = _dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        // Without forking, the daemon stays the direct child of this QProcess, so the destructor's
        // kill reaches it. It prints its address to standard output, where it is read below.
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (_daemon.waitForStarted() && _daemon.waitForReadyRead(30000)) {
            _address = _daemon.readLine().trimmed().toStdString();
        }
    }
    ~BareBus() {
        _daemon.kill();
        _daemon.waitForFinished();
    }
    const std::string& address() const { return _address; }

private:
    // Declared first, so it is destroyed last and the configuration file outlasts the daemon.
    QTemporaryDir _dir;
    QProcess _daemon;
    std::string _address;
};

struct NoStoreCase {
    const char* name;
    bool bareBus;
};

class NoCredentialStoreTest : public ::testing::TestWithParam<NoStoreCase> {};

TEST_P(NoCredentialStoreTest, NothingToRemoveAGuestSavesAndALoginSaysWhy) {
    // A socket path that does not exist makes connecting fail. With no address at all, libdbus
    // could look for or start a bus by itself.
    std::string address = "unix:path=/nonexistent/tovik-test-bus";
    // Declared outside the if, because the daemon must keep running until the child has finished.
    std::unique_ptr<BareBus> bus;
    if (GetParam().bareBus) {
        bus = std::make_unique<BareBus>();
        if (bus->address().empty()) GTEST_SKIP() << "cannot start a dbus-daemon";
        address = bus->address();
    }
    const Results results = inChild(address);
    // Without a store there is nothing to read or remove, so neither is an error; only keeping a
    // token is.
    EXPECT_EQ(results.at("remove"), "ok");
    EXPECT_EQ(results.at("read"), "ok");
    EXPECT_THAT(results.at("write"), StartsWith(kNoStore));
    EXPECT_THAT(results.at("write"), EndsWith(")"));
    EXPECT_EQ(results.at("first start"), "ok");
    EXPECT_EQ(results.at("recording an install"), "ok");
    EXPECT_THAT(results.at("login"), StartsWith(kNoStore));
    EXPECT_EQ(results.at("file after the login"), "unchanged");
}

INSTANTIATE_TEST_SUITE_P(WithoutSecretService, NoCredentialStoreTest,
                         ::testing::Values(NoStoreCase{"NoSessionBus", false},
                                           NoStoreCase{"BusWithoutSecretService", true}),
                         [](const ::testing::TestParamInfo<NoStoreCase>& info) {
                             return info.param.name;
                         });

}  // namespace
