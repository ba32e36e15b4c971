/*
 * Turns the program's arguments into a CommandLine, or throws UsageError with a message for the
 * person who typed them. The work runs in passes: the command is chosen, the arguments are split
 * into positional ones and a map of option values, serve then fills the gaps in that map from its
 * --config file, and last the values are checked and copied into the fields of the command at
 * hand. Each stored value carries its origin, so that a late check can still name the option or
 * the file member it came from.
 */
#include "command_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ip_address.h"

namespace {

// The length test comes before the conversion so that std::stoi cannot overflow: five digits reach
// 99999 at most. Text that is empty, longer, or holds a sign or a space becomes -1 and fails the
// range test just as a number too large does: "8787" gives 8787, while "70000", "-1" and "" are
// refused.
int parsePort(const std::string& option, const std::string& text) {
    const bool digits =
        !text.empty() && text.size() <= 5 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int port = digits ? std::stoi(text) : -1;
    if (port < 0 || port > 65535) {
        throw UsageError(option + " wants a number from 0 to 65535 (0 picks a free port), not \"" +
                         text + "\"");
    }
    return port;
}

// Nine digits, 999999999 at most, fit a long even where it has 32 bits. Unusable text becomes -1,
// so lowest must not be negative, or such text could pass as a value; the callers here use 0 and
// 1. Both bounds are themselves allowed.
long parseCount(const std::string& option, const std::string& text, long lowest, long highest) {
    const bool digits =
        !text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long value = digits ? std::stol(text) : -1;
    if (value < lowest || value > highest) {
        throw UsageError(option + " wants a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not \"" + text + "\"");
    }
    return value;
}

// Only checks; the caller keeps the text as it was given.
void checkAddress(const std::string& option, const std::string& text) {
    if (!IpAddress::parse(text)) {
        throw UsageError(option + " wants an IP address such as 127.0.0.1 or ::1, not \"" + text +
                         "\"");
    }
}

// What a serve option was set to, and where: "--port" or "FILE: \"port\"", for messages.
struct OptionValue {
    std::string text;
    // Kept because the range checks run after both sources are merged: a bad port from a file is
    // reported under the file's name, not under a --port the user never typed.
    std::string origin;
};

// The serve options of a --config file: one JSON object whose members are the options' names
// without their dashes, plus "data" for the data folder. Relative paths are taken from the
// file's folder. Options given on the command line win; for trusted-proxy, the whole list.
void readOptionsFile(const std::string& path, std::map<std::string, OptionValue>& values,
                     std::vector<std::string>& proxies, bool proxiesGiven, bool& insecureListen,
                     bool insecureGiven, std::string& dataDir) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("--config " + path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // The third argument turns exceptions off: broken JSON comes back as a discarded value, which
    // the next check turns into a UsageError.
    const auto options =
        nlohmann::json::parse(text.str(), nullptr, false, /*ignore_comments=*/true);
    if (options.is_discarded()) throw UsageError(path + ": is not valid JSON");
    if (!options.is_object()) {
        throw UsageError(path + ": must hold one JSON object of options, such as {\"port\": 8787}");
    }
    // With /etc/tovik/serve.json, the member "tls-cert": "cert.pem" becomes /etc/tovik/cert.pem.
    // An empty text stays empty, since joined to the folder it would name the folder and no longer
    // count as not given.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const auto fromFolder = [&](const std::string& file) {
        return file.empty() || std::filesystem::path(file).is_absolute() ? file
                                                                         : (folder / file).string();
    };
    // These lists decide how a member is checked and stored. A new serve option that takes a value
    // belongs in one of them, in the valued table of parse and in the message for unknown names
    // below.
    const std::vector<std::string> texts = {"listen", "tls-cert", "tls-key", "access-log", "data"};
    const std::vector<std::string> numbers = {"port", "max-connections", "shutdown-grace",
                                              "request-timeout", "stall-timeout"};
    // A member's type is checked even when the command line overrides its value, so a mistake in
    // the file shows up either way.
    for (const auto& [name, value] : options.items()) {
        const std::string origin = path + ": \"" + name + "\"";
        const bool isText = std::find(texts.begin(), texts.end(), name) != texts.end();
        const bool isNumber = std::find(numbers.begin(), numbers.end(), name) != numbers.end();
        if (isText) {
            if (!value.is_string()) throw UsageError(origin + " wants a text");
            std::string setting = value.get<std::string>();
            if (name == "tls-cert" || name == "tls-key" || name == "data") {
                setting = fromFolder(setting);
            }
            if (name == "data") {
                // The caller passes dataDir in empty and prefers a DIR from the command line, so
                // this only offers a folder.
                if (dataDir.empty()) dataDir = setting;
            } else if (!values.count("--" + name)) {
                // The map already holds the command line's options under their dashed names, so a
                // name found there is left alone.
                values["--" + name] = {setting, origin};
            }
        } else if (isNumber) {
            // A number with a fraction or an exponent, such as 30.0 or 3e1, is not an integer to
            // the JSON library and is refused.
            if (!value.is_number_integer()) throw UsageError(origin + " wants a whole number");
            // Written back as text, 8443 becomes "8443" and later takes the same range check as a
            // typed value; -5 becomes "-5" and fails there on its sign.
            if (!values.count("--" + name)) values["--" + name] = {value.dump(), origin};
        } else if (name == "insecure-listen") {
            if (!value.is_boolean()) throw UsageError(origin + " wants true or false");
            // A false in the file cannot switch off an --insecure-listen given on the command
            // line.
            if (!insecureGiven) insecureListen = value.get<bool>();
        } else if (name == "trusted-proxy") {
            if (!value.is_array()) throw UsageError(origin + " wants a list of IP addresses");
            // Collected apart, so that the file's list replaces proxies as a whole or not at all;
            // the two lists are not joined.
            std::vector<std::string> list;
            for (const auto& proxy : value) {
                if (!proxy.is_string() || !IpAddress::parse(proxy.get<std::string>())) {
                    throw UsageError(origin + " holds " + proxy.dump() +
                                     ", which is not an IP address such as 10.0.0.5");
                }
                list.push_back(proxy.get<std::string>());
            }
            if (!proxiesGiven) proxies = list;
        } else {
            // A misspelt name is an error instead of being silently ignored. "config" is not known
            // here either, so an options file cannot name another one.
            throw UsageError(origin +
                             " is not a serve option (known: data, listen, port, "
                             "trusted-proxy, tls-cert, tls-key, insecure-listen, "
                             "max-connections, shutdown-grace, access-log, "
                             "request-timeout, stall-timeout)");
        }
    }
}

}  // namespace

const char* CommandLine::usage() {
    return "usage:\n"
           "  tovik-server init DIR [--samples [--key KEYFILE]]\n"
           "      Makes a new data folder with a config holding one new API key per role,\n"
           "      printed once as lines \"api-key ROLE KEY\". --samples adds sample\n"
           "      applications and a launcher update package, signed with KEYFILE if given.\n"
           "  tovik-server serve DIR [--listen ADDR] [--port N] [--trusted-proxy ADDR]...\n"
           "                        [--tls-cert FILE --tls-key FILE] [--insecure-listen]\n"
           "                        [--max-connections N] [--shutdown-grace SECONDS]\n"
           "                        [--access-log combined|json] [--request-timeout SECONDS]\n"
           "                        [--stall-timeout SECONDS] [--config FILE]\n"
           "      Serves the data folder on ADDR (default 127.0.0.1) and port N (default 8787;\n"
           "      0 picks a free port), and prints \"listening on http://ADDR:PORT\" (https\n"
           "      with --tls-cert and --tls-key, PEM files read again on SIGHUP) once bound.\n"
           "      Links follow X-Forwarded-Proto and X-Forwarded-Host, and the client address\n"
           "      X-Forwarded-For, only from a trusted proxy (--trusted-proxy, or\n"
           "      trustedProxies in config.json). An ADDR other than loopback needs publicUrl\n"
           "      in config.json or a trusted proxy, and without TLS --insecure-listen too.\n"
           "      Past N open connections (default 1024) new ones get 503. SIGTERM or SIGINT\n"
           "      stops accepting and lets requests in progress finish for up to SECONDS\n"
           "      (default 30). A request must arrive whole within --request-timeout (default\n"
           "      20); a client that takes no bytes of an answer for --stall-timeout (default\n"
           "      30) is cut. One access-log line per request goes to standard output.\n"
           "      --config FILE reads these options from a JSON object with their names\n"
           "      without dashes (and \"data\" for DIR), such as {\"port\": 8443,\n"
           "      \"trusted-proxy\": [\"10.0.0.5\"]}; options on the command line win.\n"
           "  tovik-server publish DIR --app ID --version V --platform P ARCHIVE\n"
           "      Adds version V of the application ID for platform P; a running server picks\n"
           "      it up within a second.\n"
           "  tovik-server manifests DIR\n"
           "      Writes the file manifest (\"<archive>.manifest.json\": every file's path, size\n"
           "      and SHA-256) of each published archive that has none; publish and serve\n"
           "      write them too.\n"
           "  tovik-server keygen DIR\n"
           "      Makes a launcher update signing key pair in DIR (made when missing; keep it\n"
           "      away from any server): \"update-signing-key.pem\", readable by its owner only,\n"
           "      and \"update-public-key.txt\". Prints \"public-key BASE64\", the key to build\n"
           "      launchers with (-DTOVIK_UPDATE_PUBLIC_KEY=BASE64).\n"
           "  tovik-server publish-launcher DIR --version V --platform P PACKAGE --key KEYFILE\n"
           "      Adds launcher release V for platform P: the package, its digest file and its\n"
           "      signature made with KEYFILE. The server itself never needs the key.\n"
           "  tovik-server keys add DIR ROLE [--label TEXT]\n"
           "      Makes a new API key for ROLE and prints it once as \"api-key ROLE KEY\", then\n"
           "      its id as \"key-id ID\". config.json keeps only the key's SHA-256.\n"
           "  tovik-server keys list DIR\n"
           "      Prints one line \"ID ROLE LABEL\" per key; never the keys themselves.\n"
           "  tovik-server keys revoke DIR ID\n"
           "      Removes the key with that id; tokens issued for it are refused from then on.\n"
           "      A running server picks up added and revoked keys within a few seconds.\n"
           "  tovik-server --help\n"
           "      Prints this text.\n";
}

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Looked for before anything is checked, so help also answers a command line that is otherwise
    // wrong. The untouched CommandLine already has the command Help. The search covers option
    // values too: a --label whose value is "-h" gives help.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
        std::find(arguments.begin(), arguments.end(), "-h") != arguments.end()) {
        return line;
    }
    if (arguments.empty()) throw UsageError("a command is missing");
    const std::string& command = arguments[0];
    if (command == "init") {
        line.command = Command::Init;
    } else if (command == "serve") {
        line.command = Command::Serve;
    } else if (command == "publish") {
        line.command = Command::Publish;
    } else if (command == "keygen") {
        line.command = Command::Keygen;
    } else if (command == "publish-launcher") {
        line.command = Command::PublishLauncher;
    } else if (command == "keys") {
        line.command = Command::Keys;
    } else if (command == "manifests") {
        line.command = Command::Manifests;
    } else {
        throw UsageError("unknown command \"" + command + "\"");
    }

    // Options taking a value, by command.
    const std::map<Command, std::vector<std::string>> valued = {
        {Command::Init, {"--key"}},
        {Command::Serve,
         {"--listen", "--port", "--trusted-proxy", "--tls-cert", "--tls-key", "--max-connections",
          "--shutdown-grace", "--access-log", "--request-timeout", "--stall-timeout", "--config"}},
        {Command::Publish, {"--app", "--version", "--platform"}},
        {Command::Keygen, {}},
        {Command::PublishLauncher, {"--version", "--platform", "--key"}},
        {Command::Keys, {"--label"}},
        {Command::Manifests, {}},
    };
    // Index of the first argument after the command words: 1, or 2 for keys, whose action is a
    // word of its own. The action must follow directly, so "keys --label x add" is refused.
    std::size_t first = 1;
    if (line.command == Command::Keys) {
        const std::string action = arguments.size() > 1 ? arguments[1] : "";
        if (action == "add") {
            line.keysAction = KeysAction::Add;
        } else if (action == "list") {
            line.keysAction = KeysAction::List;
        } else if (action == "revoke") {
            line.keysAction = KeysAction::Revoke;
        } else {
            throw UsageError(action.empty()
                                 ? "keys wants add, list or revoke"
                                 : "keys wants add, list or revoke, not \"" + action + "\"");
        }
        first = 2;
    }
    std::vector<std::string> positional;
    std::map<std::string, OptionValue> values;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Whatever does not start with two dashes is positional, including an empty argument and
        // one with a single dash. Options and positional arguments may be mixed in any order.
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        // The two flags without a value are handled before the lookup below, since an option found
        // there takes the next argument. With another command they fall through and are reported
        // as unknown.
        if (argument == "--samples" && line.command == Command::Init) {
            line.samples = true;
            continue;
        }
        if (argument == "--insecure-listen" && line.command == Command::Serve) {
            line.insecureListen = true;
            continue;
        }
        // Every command that can get here needs an entry in valued, even an empty one; without it
        // at() would throw std::out_of_range, which is not a UsageError.
        const auto& names = valued.at(line.command);
        if (std::find(names.begin(), names.end(), argument) == names.end()) {
            throw UsageError("unknown option " + argument + " for " + command);
        }
        // The next argument is taken as the value whatever it looks like, even with leading
        // dashes; only the end of the line counts as a missing value.
        if (i + 1 >= arguments.size()) throw UsageError(argument + " wants a value");
        // The one option that may be repeated, so it goes to a list of its own and not into
        // values, where a second one would be refused.
        if (argument == "--trusted-proxy") {
            checkAddress(argument, arguments[i + 1]);
            line.trustedProxies.push_back(arguments[++i]);
            continue;
        }
        // Refused, since neither of two values is clearly the one meant. The ++i below steps over
        // the value, which would otherwise be read again as a positional argument.
        if (values.count(argument)) throw UsageError(argument + " is given twice");
        values[argument] = {arguments[++i], argument};
    }
    // Merged only after the whole command line is read, so it does not matter where --config
    // stands among the other options.
    if (line.command == Command::Serve && values.count("--config")) {
        std::string dataDir;
        // The list and the flag go in twice: by reference to be filled, and as a bool taken before
        // the call that tells whether the command line set them. The flag can only be switched on
        // there, so true means given.
        readOptionsFile(values["--config"].text, values, line.trustedProxies,
                        !line.trustedProxies.empty(), line.insecureListen, line.insecureListen,
                        dataDir);
        // A folder from the file takes the place of DIR here, ahead of the count, and so passes
        // the same checks below.
        if (positional.empty() && !dataDir.empty()) positional.push_back(dataDir);
    }
    // Gives an empty text for an option that was not set, so the checks built on it treat a
    // missing option and an empty value alike.
    const auto text = [&](const std::string& name) {
        return values.count(name) ? values[name].text : std::string();
    };
    // Call it only for a name found in values: operator[] would add an empty entry for a missing
    // one, and the error would have no origin to name.
    const auto number = [&](const std::string& name, long lowest, long highest) {
        return parseCount(values[name].origin, values[name].text, lowest, highest);
    };

    const bool publishes =
        line.command == Command::Publish || line.command == Command::PublishLauncher;
    const bool keyNamed = line.command == Command::Keys && line.keysAction != KeysAction::List;
    // Two for publish (DIR ARCHIVE), publish-launcher (DIR PACKAGE), keys add (DIR ROLE) and keys
    // revoke (DIR ID); just DIR for the others.
    const std::size_t wanted = publishes || keyNamed ? 2 : 1;
    if (positional.empty()) {
        throw UsageError(command + (line.command == Command::Keygen
                                        ? " wants the folder DIR for the key pair"
                                        : " wants the data folder DIR"));
    }
    if (keyNamed && positional.size() < wanted) {
        throw UsageError(line.keysAction == KeysAction::Add
                             ? "keys add wants the ROLE of the new key"
                             : "keys revoke wants the ID of the key (see keys list)");
    }
    // Only the two publishing commands can still fail here: the keys actions that want two were
    // handled above, and the rest want one, which is known to be there.
    if (positional.size() < wanted) {
        throw UsageError(line.command == Command::Publish ? "publish wants the ARCHIVE to add"
                                                          : "publish-launcher wants the PACKAGE");
    }
    // Names the first argument too many: "manifests a b" wants one, so positional[1], "b", is
    // reported.
    if (positional.size() > wanted) {
        throw UsageError("unexpected argument \"" + positional[wanted] + "\"");
    }
    line.dataDir = positional[0];
    // An argument of "" counts as present above, so it needs a check of its own.
    if (line.dataDir.empty()) throw UsageError("the data folder DIR must not be empty");

    if (line.command == Command::Serve) {
        // The address may come from the file, where only its type was checked, so both sources are
        // checked here. Without either, the field keeps its default, as do the other settings
        // below.
        if (values.count("--listen")) {
            line.listen = values["--listen"].text;
            checkAddress(values["--listen"].origin, line.listen);
        }
        if (values.count("--port")) line.port = parsePort(values["--port"].origin, text("--port"));
        line.tlsCertificate = text("--tls-cert");
        line.tlsKey = text("--tls-key");
        // Compares emptiness, so one without the other is refused, and both given as empty texts
        // mean plain HTTP, the same as neither.
        if (line.tlsCertificate.empty() != line.tlsKey.empty()) {
            throw UsageError("--tls-cert and --tls-key go together");
        }
        // The range is checked while the value is still a long, so the casts here and below cannot
        // change it.
        if (values.count("--max-connections")) {
            line.maxConnections = static_cast<std::size_t>(number("--max-connections", 1, 100000));
        }
        if (values.count("--shutdown-grace")) {
            line.shutdownGraceSeconds = static_cast<int>(number("--shutdown-grace", 0, 3600));
        }
        if (values.count("--request-timeout")) {
            line.requestTimeoutSeconds = static_cast<int>(number("--request-timeout", 1, 3600));
        }
        if (values.count("--stall-timeout")) {
            line.stallTimeoutSeconds = static_cast<int>(number("--stall-timeout", 1, 3600));
        }
        if (values.count("--access-log")) {
            line.accessLogFormat = text("--access-log");
            // The match is exact: "JSON" is refused.
            if (line.accessLogFormat != "combined" && line.accessLogFormat != "json") {
                throw UsageError(values["--access-log"].origin + " wants combined or json, not \"" +
                                 line.accessLogFormat + "\"");
            }
        }
    }
    if (line.command == Command::Publish) {
        // The options are tried in this order, and the first one missing or empty is the one
        // named.
        for (const char* name : {"--app", "--version", "--platform"}) {
            if (text(name).empty()) throw UsageError(std::string("publish wants ") + name);
        }
        line.app = text("--app");
        line.version = text("--version");
        line.platform = text("--platform");
        line.archive = positional[1];
    }
    if (line.command == Command::Keys) {
        // The parser accepts --label for every keys action, because valued is sorted by command
        // and not by action; the narrower rule is kept here.
        if (values.count("--label") && line.keysAction != KeysAction::Add) {
            throw UsageError("--label goes with keys add");
        }
        line.keyLabel = text("--label");
        if (line.keysAction == KeysAction::Add) line.keyRole = positional[1];
        if (line.keysAction == KeysAction::Revoke) line.keyId = positional[1];
    }
    if (line.command == Command::Init && values.count("--key")) {
        // Without samples there is no release to sign, so a key alone is refused and not ignored.
        if (!line.samples) throw UsageError("--key signs the sample release: give --samples too");
        line.keyFile = text("--key");
    }
    if (line.command == Command::PublishLauncher) {
        // Here --key is required, unlike for init. It shares the keyFile field with init, and the
        // package shares archive with publish.
        for (const char* name : {"--version", "--platform", "--key"}) {
            if (text(name).empty()) throw UsageError(std::string("publish-launcher wants ") + name);
        }
        line.version = text("--version");
        line.platform = text("--platform");
        line.keyFile = text("--key");
        line.archive = positional[1];
    }
    return line;
}
