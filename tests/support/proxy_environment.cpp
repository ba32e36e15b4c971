#include "support/proxy_environment.h"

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
        ::unsetenv(name);
    }
    for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedProxyEnvironment::~ScopedProxyEnvironment() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : _saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
}
