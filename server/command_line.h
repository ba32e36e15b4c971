#pragma once

#include <cstddef>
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
    enum class Command { Help, Init, Serve, Publish, Keygen, PublishLauncher, Keys, Manifests };
    enum class KeysAction { Add, List, Revoke };

    Command command = Command::Help;
    std::string dataDir;
    // init
    bool samples = false;
    // init (optional, with --samples: signs the sample launcher release) and publish-launcher:
    // the update signing key file
    std::string keyFile;
    // serve
    std::string listen = "127.0.0.1";
    int port = 8787;
    // added to the config's trustedProxies
    std::vector<std::string> trustedProxies;
    // plain HTTP on an address other than loopback
    bool insecureListen = false;
    // HTTPS with this certificate chain and key (PEM), both or neither
    std::string tlsCertificate;
    std::string tlsKey;
    std::size_t maxConnections = 1024;
    int shutdownGraceSeconds = 30;
    int requestTimeoutSeconds = 20;
    int stallTimeoutSeconds = 30;
    std::string accessLogFormat = "combined";
    // publish, publish-launcher (version, platform; the package in archive)
    std::string app;
    std::string version;
    std::string platform;
    std::string archive;
    // keys: add ROLE [--label TEXT], list, revoke ID
    KeysAction keysAction = KeysAction::List;
    std::string keyRole;
    std::string keyLabel;
    std::string keyId;

    // Reads argv without acting on anything; throws UsageError. "--help" anywhere wins.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static const char* usage();
};
