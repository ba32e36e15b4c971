/*
 * Runs the server as a child process, either to its end with its output collected, or in the
 * background for a test to talk to. Both ways start it through startUnder, which puts a wrapper
 * command in front when asked. The background server is started on port 0, so the constructor
 * polls the output file for the announced address; an address still empty afterwards means that
 * the start failed. Signals go to the server itself even under a wrapper, while waiting is done on
 * the process that was started.
 */
#include "support/tovik_server_process.h"

#include <signal.h>

#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_update_key.h"

namespace {

QStringList toQt(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return list;
}

// Starts the program with the arguments, under the wrapper command when one is given.
void startUnder(QProcess& process, const std::vector<std::string>& wrapper,
                const std::string& program, const std::vector<std::string>& arguments) {
    if (wrapper.empty()) {
        process.start(QString::fromStdString(program), toQt(arguments));
        return;
    }
    // With wrapper {"strace", "-f"}, program P and arguments {"init", "d"}, strace is started with
    // -f P init d.
    std::vector<std::string> all(wrapper.begin() + 1, wrapper.end());
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    // A sanitized build's leak check cannot run under ptrace; its other checks still do.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") + "detect_leaks=0");
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(wrapper.front()), toQt(all));
}

}  // namespace

ServerRun runTovikServer(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir, const std::vector<std::string>& wrapper) {
    QProcess process;
    if (!workingDir.empty()) process.setWorkingDirectory(QString::fromStdString(workingDir));
    startUnder(process, wrapper, program, arguments);
    // False after 60 seconds and also when the program could not be started; the empty ServerRun
    // then reads as an abnormal end with exit code -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

std::map<std::string, std::string> initTovikServer(const std::string& program,
                                                   const std::string& dataDir, bool samples) {
    std::vector<std::string> arguments = {"init", dataDir};
    // The sample launcher release signed with the test key, as the launcher built by the
    // tests demands.
    if (samples) arguments.insert(arguments.end(), {"--samples", "--key", testUpdateKeyFile()});
    const ServerRun run = runTovikServer(program, arguments);
    std::map<std::string, std::string> keys;
    if (!run.normalExit || run.exitCode != 0) return keys;
    std::istringstream lines(run.output);
    std::string word, role, key;
    // Takes three words at a time, so "api-key R K" stores K under R; triples with another first
    // word are skipped, and a repeated role keeps the last key.
    while (lines >> word >> role >> key) {
        if (word == "api-key") keys[role] = key;
    }
    return keys;
}

TovikServerProcess::TovikServerProcess(const std::string& program, const std::string& dataDir,
                                       const std::vector<std::string>& extra,
                                       const std::vector<std::string>& wrapper) {
    _process = std::make_unique<QProcess>();
    _process->setStandardOutputFile(QString::fromStdString(_logs.file("out.txt")));
    _process->setStandardErrorFile(QString::fromStdString(_logs.file("errors.txt")));
    std::vector<std::string> arguments = {"serve", dataDir, "--port", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    _wrapped = !wrapper.empty();
    startUnder(*_process, wrapper, program, arguments);
    if (!_process->waitForStarted(60000)) return;
    const std::string prefix = "listening on ";
    // 600 rounds of 100 ms give the server about a minute to announce itself.
    for (int i = 0; i < 600 && _process->state() == QProcess::Running; ++i) {
        const std::string text = output();
        const auto at = text.find(prefix);
        const auto end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) {
            _baseUrl = text.substr(at + prefix.size(), end - at - prefix.size());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TovikServerProcess::~TovikServerProcess() {
    if (_process->state() == QProcess::NotRunning) return;
    // The server first: a wrapper killed alone would leave it running.
    if (_wrapped) {
        ::kill(static_cast<pid_t>(serverPid()), SIGKILL);
        if (_process->waitForFinished(30000)) return;
    }
    _process->kill();
    _process->waitForFinished();
}

qint64 TovikServerProcess::serverPid() const {
    const qint64 pid = _process->processId();
    if (!_wrapped) return pid;
    // The wrapper's one child. (strace blocks SIGTERM while it traces a program it started,
    // and does not always pass it on.)
    const std::string id = std::to_string(pid);
    // Linux lists the child process ids of a thread here. When none can be read, the started
    // process's own id is used.
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    qint64 child = 0;
    return children >> child ? child : pid;
}

// Needs a started server: with an empty address rfind gives npos, npos + 1 wraps to 0, and stoi
// throws on the empty text.
int TovikServerProcess::port() const { return std::stoi(_baseUrl.substr(_baseUrl.rfind(':') + 1)); }

std::string TovikServerProcess::output() const {
    return _logs.exists("out.txt") ? _logs.read("out.txt") : "";
}

std::string TovikServerProcess::errors() const {
    return _logs.exists("errors.txt") ? _logs.read("errors.txt") : "";
}

void TovikServerProcess::signal(int signal) { ::kill(static_cast<pid_t>(serverPid()), signal); }

ServerRun TovikServerProcess::stop() {
    signal(SIGTERM);
    return waitForEnd();
}

// A server still running after 60 seconds is killed and reported as a default ServerRun, without
// its texts; output() and errors() can still read them from the files.
ServerRun TovikServerProcess::waitForEnd() {
    if (!_process->waitForFinished(60000)) {
        _process->kill();
        _process->waitForFinished();
        return {};
    }
    return {_process->exitStatus() == QProcess::NormalExit, _process->exitCode(), output(),
            errors()};
}
