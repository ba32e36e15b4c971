#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the server cannot act on; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    enum class Command { Help, Init, Serve, Publish };

    Command command = Command::Help;
    std::string dataDir;
    // init
    bool samples = false;
    // serve
    std::string listen = "127.0.0.1";
    int port = 8787;
    // publish
    std::string app;
    std::string version;
    std::string platform;
    std::string archive;

    // Reads argv without acting on anything; throws UsageError. "--help" anywhere wins.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static const char* usage();
};
