#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// libcurl reads no upper-case HTTP_PROXY where the names of variables have case: a CGI program
// gets that one from a request header. Windows has one variable whatever the case of its name,
// so there HTTP_PROXY is http_proxy.
#ifdef _WIN32
inline constexpr bool kUpperHttpProxyIsRead = true;
#else
inline constexpr bool kUpperHttpProxyIsRead = false;
#endif

// Sets libcurl's proxy variables for the lifetime of the object: every one of them (http_proxy,
// HTTPS_PROXY, no_proxy, ...) is first removed, so that a proxy of the machine running the tests
// cannot interfere, then the given ones are set. All are put back as they were afterwards.
// Not for tests that run requests on other threads while the object is made or goes.
class ScopedProxyEnvironment {
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;

    explicit ScopedProxyEnvironment(const Variables& set);
    ~ScopedProxyEnvironment();
    ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
    ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};
