#pragma once

#include <QProcess>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// How a run of tovik-server ended.
struct ServerRun {
    bool normalExit = false;
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Runs tovik-server (program) with the arguments to its end, in workingDir when given, and
// under the wrapper command when one is given (such as strace with its options).
ServerRun runTovikServer(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir = "",
                         const std::vector<std::string>& wrapper = {});

// `init DIR [--samples --key <the test update key>]`, returning the printed API keys by role; empty
// when init failed.
std::map<std::string, std::string> initTovikServer(const std::string& program,
                                                   const std::string& dataDir, bool samples);

// `tovik-server serve DIR --port 0` running until stop() or the object goes. Its output and
// errors go to files, so they can be read at any time without an event loop.
class TovikServerProcess {
public:
    // extra: more arguments after the port. wrapper: a command the server is started under,
    // such as strace with its options, that ends when the server ends.
    TovikServerProcess(const std::string& program, const std::string& dataDir,
                       const std::vector<std::string>& extra = {},
                       const std::vector<std::string>& wrapper = {});
    ~TovikServerProcess();
    TovikServerProcess(const TovikServerProcess&) = delete;
    TovikServerProcess& operator=(const TovikServerProcess&) = delete;

    bool started() const { return !_baseUrl.empty(); }
    // "http://127.0.0.1:PORT" as the server announced it.
    const std::string& baseUrl() const { return _baseUrl; }
    int port() const;

    std::string output() const;
    std::string errors() const;
    // Sends SIGTERM to the server and waits for the end (of its wrapper too).
    ServerRun stop();
    // Sends the signal to the server and returns at once.
    void signal(int signal);
    // Waits for the server to end by itself.
    ServerRun waitForEnd();

private:
    qint64 serverPid() const;

    TempDir _logs;
    std::unique_ptr<QProcess> _process;
    std::string _baseUrl;
    bool _wrapped = false;
};
