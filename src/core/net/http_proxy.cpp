#include "net/http_proxy.h"

#include "net/http_client.h"
#include "net/system_proxy.h"

#include <memory>
#include <optional>
#include <string>

namespace {

template <typename Value>
void setProxyOption(CURL* easy, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

#ifdef _WIN32
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return {};
    const std::unique_ptr<char, CurlTextDeleter> owned(value);
    return value;
}

// The user's Windows proxy for this URL, unless the environment names one, which libcurl
// then uses as it does everywhere else.
void applyWindowsProxy(CURL* easy, CURLU* url) {
    const std::string scheme = urlPart(url, CURLUPART_SCHEME);
    if (environmentNamesProxy(scheme)) return;
    const std::optional<SystemProxySettings> settings = readSystemProxySettings();
    if (!settings) return;
    const std::string host = urlPart(url, CURLUPART_HOST);
    const std::string port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const int portNumber = port.empty() ? 0 : std::stoi(port);
    // "" makes libcurl go direct.
    const std::string proxy = systemProxyFor(*settings, scheme, host, portNumber);
    setProxyOption(easy, CURLOPT_PROXY, proxy.c_str());
    if (proxy.empty()) return;
    // A corporate proxy that answers 407 asks for the signed-in user: the empty user name and
    // password make libcurl use the user's own Windows logon through SSPI (Negotiate, NTLM),
    // so no password is ever typed, stored or sent in the clear.
    setProxyOption(easy, CURLOPT_PROXYAUTH,
                   static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    setProxyOption(easy, CURLOPT_PROXYUSERPWD, ":");
}
#endif

}  // namespace

void applyProxy(CURL* easy, CURLU* url) {
    // The request's headers (Authorization among them) never go into a proxy's CONNECT request.
    // libcurl's default since 7.42.1, stated so that no build with another default leaks them.
    setProxyOption(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
#ifdef _WIN32
    applyWindowsProxy(easy, url);
#else
    (void)url;
#endif
}
