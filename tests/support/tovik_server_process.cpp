#include "support/tovik_server_process.h"

#include <QStringList>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/test_update_key.h"

namespace {

QStringList toQt(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return list;
}

}  // namespace

ServerRun runTovikServer(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir) {
    QProcess process;
    if (!workingDir.empty()) process.setWorkingDirectory(QString::fromStdString(workingDir));
    process.start(QString::fromStdString(program), toQt(arguments));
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
    while (lines >> word >> role >> key) {
        if (word == "api-key") keys[role] = key;
    }
    return keys;
}

TovikServerProcess::TovikServerProcess(const std::string& program, const std::string& dataDir,
                                       const std::vector<std::string>& extra) {
    _process = std::make_unique<QProcess>();
    _process->setStandardOutputFile(QString::fromStdString(_logs.file("out.txt")));
    _process->setStandardErrorFile(QString::fromStdString(_logs.file("errors.txt")));
    std::vector<std::string> arguments = {"serve", dataDir, "--port", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    _process->start(QString::fromStdString(program), toQt(arguments));
    if (!_process->waitForStarted(60000)) return;
    const std::string prefix = "listening on ";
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
    _process->kill();
    _process->waitForFinished();
}

int TovikServerProcess::port() const { return std::stoi(_baseUrl.substr(_baseUrl.rfind(':') + 1)); }

std::string TovikServerProcess::output() const {
    return _logs.exists("out.txt") ? _logs.read("out.txt") : "";
}

std::string TovikServerProcess::errors() const {
    return _logs.exists("errors.txt") ? _logs.read("errors.txt") : "";
}

ServerRun TovikServerProcess::stop() {
    _process->terminate();
    if (!_process->waitForFinished(60000)) {
        _process->kill();
        _process->waitForFinished();
        return {};
    }
    return {_process->exitStatus() == QProcess::NormalExit, _process->exitCode(), output(),
            errors()};
}
