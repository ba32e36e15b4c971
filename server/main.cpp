// tovik-server: the launcher's server for publishers. It publishes the applications of a data
// folder as a catalog filtered by role, exchanges API keys for signed bearer tokens, serves the
// archives and the launcher's own releases. See `tovik-server --help`.
#include <iostream>
#include <string>
#include <vector>

#include "archive_manifests.h"
#include "command_line.h"
#include "init_command.h"
#include "keys_command.h"
#include "launcher_release.h"
#include "publish_command.h"
#include "serve_command.h"
#include "server_config.h"

int main(int argc, char** argv) {
    CommandLine line;
    try {
        line = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "tovik-server: " << error.what() << "\n" << CommandLine::usage();
        return 2;
    }
    try {
        switch (line.command) {
            case CommandLine::Command::Help:
                std::cout << CommandLine::usage();
                return 0;
            case CommandLine::Command::Init:
                return runInit(line);
            case CommandLine::Command::Serve:
                return runServe(line);
            case CommandLine::Command::Publish:
                return runPublish(line);
            case CommandLine::Command::Keygen:
                return runKeygen(line);
            case CommandLine::Command::PublishLauncher:
                return runPublishLauncher(line);
            case CommandLine::Command::Keys:
                return runKeys(line);
            case CommandLine::Command::Manifests:
                return runManifests(line);
        }
    } catch (const ConfigError& error) {
        std::cerr << "tovik-server: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "tovik-server: " << error.what() << "\n";
        return 1;
    }
    return 1;
}
