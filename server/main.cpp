// tovik-server: a small reference launcher server for demos and manual testing. It publishes
// a catalog of sample applications, exchanges API keys for bearer tokens, serves the archives
// and answers the launcher's update check. Bound to 127.0.0.1 only.
#include <httplib.h>
#include <openssl/rand.h>

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sample_apps.h"

using Json = nlohmann::ordered_json;

namespace {

struct Options {
    int port = 8787;
    std::string dataDir = "tovik-server-data";
    std::map<std::string, std::string> apiKeys;  // key -> role
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port") {
            options.port = std::stoi(value);
        } else if (flag == "--data") {
            options.dataDir = value;
        } else if (flag == "--api-key") {  // KEY=ROLE, repeatable
            const auto eq = value.find('=');
            if (eq == std::string::npos) throw std::runtime_error("--api-key wants KEY=ROLE");
            options.apiKeys[value.substr(0, eq)] = value.substr(eq + 1);
        } else {
            throw std::runtime_error("unknown option " + flag);
        }
    }
    return options;
}

std::string randomToken() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

class Sessions {
public:
    std::string open(const std::string& role) {
        std::lock_guard lock(_mutex);
        std::string token = randomToken();
        _roles[token] = role;
        return token;
    }
    // The role of the request's bearer token: "Guest" without one, nothing when refused.
    std::optional<std::string> roleOf(const httplib::Request& request) {
        const std::string header = request.get_header_value("Authorization");
        if (header.empty()) return "Guest";
        if (!header.starts_with("Bearer ")) return std::nullopt;
        std::lock_guard lock(_mutex);
        auto it = _roles.find(header.substr(7));
        if (it == _roles.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _roles;
};

bool allowed(const SampleApp& app, const std::string& role) {
    return app.minRole == "Guest" || role != "Guest";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tovik-server: " << error.what() << "\n"
                  << "usage: tovik-server [--port N] [--data DIR] [--api-key KEY=ROLE]...\n";
        return 2;
    }
    const std::string archives = options.dataDir + "/archives";
    std::vector<SampleApp> apps;
    try {
        apps = buildSampleApps(archives);
    } catch (const std::exception& error) {
        std::cerr << "tovik-server: cannot write the sample archives in " << archives << ": "
                  << error.what() << "\n";
        return 1;
    }
    auto sessions = std::make_shared<Sessions>();
    const std::string origin = "http://127.0.0.1:" + std::to_string(options.port);

    httplib::Server server;
    server.Get("/api/v1/catalog", [&](const httplib::Request& request,
                                      httplib::Response& response) {
        const auto role = sessions->roleOf(request);
        if (!role) {
            response.status = 401;
            return;
        }
        Json list = Json::array();
        for (const SampleApp& app : apps) {
            if (!allowed(app, *role)) continue;
            list.push_back({{"id", app.id},
                            {"name", app.name},
                            {"shortDescription", app.shortDescription},
                            {"category", app.category},
                            {"minRole", app.minRole},
                            {"tags", Json::array({"sample"})},
                            {"latest", {{"version", app.version}, {"publishedAt", "2026-12-01"}}},
                            {"install", {{"installType", "archive"}, {"args", app.args}}},
                            {"launch", {{"type", app.launchType}, {"entry", app.launchEntry}}},
                            {"asset",
                             {{"name", app.archiveName},
                              {"sizeBytes", app.sizeBytes},
                              {"sha256", app.sha256},
                              {"downloadUrl", origin + "/downloads/" + app.archiveName},
                              {"source", "tovik-server"}}}});
        }
        Json document = {{"schemaVersion", 1},
                         {"generatedAt", "2026-12-15T00:00:00Z"},
                         {"user", {{"role", *role}}},
                         {"client", {{"platform", request.get_param_value("platform")}}},
                         {"apps", list}};
        response.set_content(document.dump(), "application/json");
    });

    server.Post("/api/v1/auth/apikey", [&](const httplib::Request& request,
                                           httplib::Response& response) {
        const Json body = Json::parse(request.body, nullptr, false);
        const auto key = body.is_object() && body.contains("apiKey") && body["apiKey"].is_string()
                             ? body["apiKey"].get<std::string>()
                             : std::string();
        auto it = options.apiKeys.find(key);
        if (key.empty() || it == options.apiKeys.end()) {
            response.status = 401;
            response.set_content("Invalid API key", "text/plain");
            return;
        }
        Json answer = {{"jwt", sessions->open(it->second)},
                       {"role", it->second},
                       {"expiresAt", "2099-01-01T00:00:00Z"}};
        response.set_content(answer.dump(), "application/json");
    });

    server.Get("/api/v1/client/update", [&](const httplib::Request&, httplib::Response& response) {
        Json answer = {{"latestVersion", TOVIK_VERSION},
                       {"downloadUrl", nullptr},
                       {"sha256Url", nullptr},
                       {"proxyDownloadUrl", ""},
                       {"proxySha256Url", ""},
                       {"publishedAt", "2026-12-01"},
                       {"releaseNotes", "You are up to date."}};
        response.set_content(answer.dump(), "application/json");
    });

    server.Get(
        "/downloads/([^/]+)", [&](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.matches[1];
            const SampleApp* app = nullptr;
            for (const SampleApp& candidate : apps) {
                if (candidate.archiveName == name) app = &candidate;
            }
            const auto role = sessions->roleOf(request);
            if (!app) {
                response.status = 404;
                return;
            }
            if (!role || !allowed(*app, *role)) {
                response.status = 401;
                return;
            }
            auto file = std::make_shared<std::ifstream>(archives + "/" + name, std::ios::binary);
            if (!*file) {
                response.status = 500;
                response.set_content("The archive " + name + " cannot be read", "text/plain");
                return;
            }
            response.set_content_provider(
                static_cast<size_t>(app->sizeBytes), "application/octet-stream",
                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::string buffer(std::min<size_t>(length, 64 * 1024), '\0');
                    file->seekg(static_cast<std::streamoff>(offset));
                    file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    const auto got = static_cast<size_t>(file->gcount());
                    // A file shorter than announced ends the connection: offering nothing and
                    // going on would make the library ask again forever.
                    return got > 0 && sink.write(buffer.data(), got);
                });
        });

    // Announced once the socket is bound, so whoever waits for the line can connect at once.
    if (!server.bind_to_port("127.0.0.1", options.port)) {
        std::cerr << "tovik-server: cannot listen on port " << options.port << "\n";
        return 1;
    }
    std::cout << "tovik-server listening on " << origin << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
