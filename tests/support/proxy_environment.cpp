/*
 * Takes libcurl's proxy variables out of the process environment and puts them back later. The
 * constructor records each one in `_saved` before removing it and then applies the given set; the
 * destructor removes them all before it restores.
 */
#include "support/proxy_environment.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstdlib>

namespace {

constexpr std::array<const char*, 8> kProxyVariables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                                        "no_proxy",    "NO_PROXY"};

}  // namespace

ScopedProxyEnvironment::ScopedProxyEnvironment(const Variables& set) {
    for (const char* name : kProxyVariables) {
        const char* value = std::getenv(name);
        _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        qunsetenv(name);
    }
    for (const auto& [name, value] : set) qputenv(name.c_str(), QByteArray::fromStdString(value));
}

ScopedProxyEnvironment::~ScopedProxyEnvironment() {
    for (const char* name : kProxyVariables) qunsetenv(name);
    // Only recorded values are set. Where HTTP_PROXY and http_proxy are one variable, the second
    // was recorded as absent, and unsetting it here would erase the first.
    for (const auto& [name, value] : _saved) {
        if (value) qputenv(name.c_str(), QByteArray::fromStdString(*value));
    }
}
