/*
 * Checks how a proxy is chosen for one request: which entry of a proxy list serves a scheme, which
 * hosts a bypass list sends direct, and whether environment variables already name a proxy. The
 * first two questions are tested alone with plain strings, then together through systemProxyFor,
 * where an empty string means a direct connection. The environment cases change variables of the
 * whole process, so each sets its own through a scope object that lives until the check is done.
 * Every table row runs as a test with its own name.
 */
#include "net/system_proxy.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/proxy_environment.h"

namespace {

// GoogleTest puts this text at the end of the test's name, as in
// InternetOptionsLists/ProxyServerTest.NamesTheProxyForTheScheme/NothingSet. A row's name may
// therefore hold only letters, digits and underscores, and must be unique in its table.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Proxy lists as Internet Options writes them, and the proxy each names for a scheme.
struct ProxyServerCase {
    const char* name;
    const char* proxyServer;
    const char* scheme;
    // A full URL with a scheme, or the empty string when no entry serves the request.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const ProxyServerCase& c, std::ostream* out) { *out << c.name; }

class ProxyServerTest : public ::testing::TestWithParam<ProxyServerCase> {};

TEST_P(ProxyServerTest, NamesTheProxyForTheScheme) {
    const ProxyServerCase& c = GetParam();
    EXPECT_EQ(proxyServerFor(c.proxyServer, c.scheme), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    InternetOptionsLists, ProxyServerTest,
    ::testing::Values(
        ProxyServerCase{"OneProxyServesHttp", "proxy.corp:8080", "http", "http://proxy.corp:8080"},
        ProxyServerCase{"OneProxyServesHttps", "proxy.corp:8080", "https",
                        "http://proxy.corp:8080"},
        ProxyServerCase{"PerSchemeHttp", "http=h1.corp:3128;https=h2.corp:8443;ftp=h3.corp:21",
                        "http", "http://h1.corp:3128"},
        ProxyServerCase{"PerSchemeHttps", "http=h1.corp:3128;https=h2.corp:8443;ftp=h3.corp:21",
                        "https", "http://h2.corp:8443"},
        ProxyServerCase{"SchemeEntryBeatsPlainEntry", "fallback.corp:1;https=h2.corp:2", "https",
                        "http://h2.corp:2"},
        ProxyServerCase{"PlainEntryWhenTheSchemeHasNone", "http=h1.corp:1;fallback.corp:9", "https",
                        "http://fallback.corp:9"},
        ProxyServerCase{"OtherSchemesOnly", "ftp=h3.corp:21;socks=s.corp:1080", "https", ""},
        ProxyServerCase{"SchemeNameInUpperCase", "HTTPS=h2.corp:2", "https", "http://h2.corp:2"},
        ProxyServerCase{"RequestSchemeInUpperCase", "https=h2.corp:2", "HTTPS", "http://h2.corp:2"},
        ProxyServerCase{"ProxyWithItsOwnScheme", "https=https://secure.corp:443", "https",
                        "https://secure.corp:443"},
        ProxyServerCase{"SpacesAndEmptyEntries", " http=h1.corp:1 ; ;  https=h2.corp:2 ", "https",
                        "http://h2.corp:2"},
        ProxyServerCase{"EmptyAddressIsSkipped", "https=;proxy.corp:8080", "https",
                        "http://proxy.corp:8080"},
        ProxyServerCase{"NothingSet", "", "http", ""}),
    caseName<ProxyServerCase>);

// Bypass lists as Internet Options writes them ("Do not use proxy server for addresses
// beginning with", "Bypass proxy server for local addresses").
struct BypassCase {
    const char* name;
    const char* bypassList;
    const char* scheme;
    // Written as in a URL: an IPv6 address stands in brackets, and a name may end with a dot.
    const char* host;
    // Given even when it is the scheme's default, because a bypass entry can be limited to one
    // port.
    int port;
    // True means that the request goes direct.
    bool bypassed;
};

void PrintTo(const BypassCase& c, std::ostream* out) { *out << c.name; }

class BypassTest : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassTest, DecidesWhetherTheHostGoesDirect) {
    const BypassCase& c = GetParam();
    EXPECT_EQ(bypassesProxy(c.bypassList, c.scheme, c.host, c.port), c.bypassed);
}

INSTANTIATE_TEST_SUITE_P(
    InternetOptionsLists, BypassTest,
    ::testing::Values(
        BypassCase{"WildcardSubdomain", "*.corp.example", "https", "apps.corp.example", 443, true},
        BypassCase{"WildcardDeepSubdomain", "*.corp.example", "https", "a.b.corp.example", 443,
                   true},
        BypassCase{"WildcardNotTheDomainItself", "*.corp.example", "https", "corp.example", 443,
                   false},
        BypassCase{"WildcardNotALookalike", "*.corp.example", "https", "evilcorp.example", 443,
                   false},
        BypassCase{"ExactHost", "tovik.example.com", "https", "tovik.example.com", 443, true},
        BypassCase{"ExactHostNotItsSubdomain", "tovik.example.com", "https",
                   "cdn.tovik.example.com", 443, false},
        BypassCase{"ExactHostNotAPrefix", "tovik.example", "https", "tovik.example.com", 443,
                   false},
        BypassCase{"CaseDoesNotMatter", "*.Corp.Example", "https", "APPS.corp.example", 443, true},
        BypassCase{"FinalDotOfTheHost", "tovik.example.com", "https", "tovik.example.com.", 443,
                   true},
        BypassCase{"AddressPrefix", "10.*", "http", "10.1.2.3", 80, true},
        BypassCase{"AddressPrefixNotInTheMiddle", "10.*", "http", "110.1.2.3", 80, false},
        BypassCase{"WildcardInTheMiddle", "*corp*", "https", "my-corp-host.net", 443, true},
        BypassCase{"LocalPlainName", "<local>", "https", "intranet", 443, true},
        BypassCase{"LocalNotADottedName", "<local>", "https", "intranet.corp", 443, false},
        BypassCase{"LocalNotAnAddress", "<local>", "https", "10.0.0.1", 443, false},
        BypassCase{"LocalNotAnIpv6Address", "<local>", "https", "[fe80::1]", 443, false},
        BypassCase{"LocalInUpperCase", "<LOCAL>", "https", "intranet", 443, true},
        BypassCase{"EmptyListProxiesEverything", "", "https", "tovik.example.com", 443, false},
        BypassCase{"LoopbackNameUnlisted", "", "http", "localhost", 8787, true},
        BypassCase{"LoopbackAddressUnlisted", "", "http", "127.0.0.1", 8787, true},
        BypassCase{"LoopbackRangeUnlisted", "", "http", "127.10.20.30", 8787, true},
        BypassCase{"LoopbackIpv6Unlisted", "", "http", "[::1]", 8787, true},
        BypassCase{"LoopbackLookalikeName", "", "http", "127.example.com", 80, false},
        BypassCase{"LoopbackProxiedOnRequest", "<-loopback>", "http", "127.0.0.1", 8787, false},
        BypassCase{"SchemeEntryMatchesItsScheme", "https://*.corp", "https", "a.corp", 443, true},
        BypassCase{"SchemeEntryNotAnotherScheme", "https://*.corp", "http", "a.corp", 80, false},
        BypassCase{"PortEntryMatchesItsPort", "intranet.corp:8080", "http", "intranet.corp", 8080,
                   true},
        BypassCase{"PortEntryNotAnotherPort", "intranet.corp:8080", "http", "intranet.corp", 80,
                   false},
        BypassCase{"Ipv6Entry", "fe80::1", "https", "[fe80::1]", 443, true},
        BypassCase{"BracketedIpv6Entry", "[fe80::1]", "https", "[fe80::1]", 443, true},
        BypassCase{"BracketedIpv6EntryWithPort", "[fe80::1]:8443", "https", "[fe80::1]", 443,
                   false},
        BypassCase{"SpacesAndCommasSeparateToo", "a.example  b.example,c.example", "https",
                   "c.example", 443, true},
        BypassCase{"OneOfSeveral", "*.corp.example;10.*;<local>", "http", "10.9.8.7", 80, true}),
    caseName<BypassCase>);

// Joins the two decisions tested above: the bypass list can overrule a proxy that the list names
// for the scheme.
TEST(SystemProxyTest, ProxyUnlessTheHostIsBypassedOrNoProxyIsNamed) {
    SystemProxySettings settings;
    settings.proxyServer = "http=web.corp:3128;https=tls.corp:8443";
    settings.bypassList = "*.corp.example;<local>";
    // Neither bypass entry fits this host, since it has dots and another domain, so the scheme
    // alone picks between the two proxies.
    EXPECT_EQ(systemProxyFor(settings, "https", "tovik.example.com", 443), "http://tls.corp:8443");
    EXPECT_EQ(systemProxyFor(settings, "http", "tovik.example.com", 80), "http://web.corp:3128");
    // Here "*.corp.example" matches, and on the next line "<local>" does; both give the empty
    // string although an https proxy is set.
    EXPECT_EQ(systemProxyFor(settings, "https", "apps.corp.example", 443), "");
    EXPECT_EQ(systemProxyFor(settings, "https", "intranet", 443), "");

    // Automatic configuration alone names no proxy: such requests go direct.
    SystemProxySettings automatic;
    // The proxyServer field is left as constructed. The script's address must not come back as if
    // it were a proxy.
    automatic.autoDetect = true;
    automatic.autoConfigUrl = "http://wpad.corp/proxy.pac";
    EXPECT_EQ(systemProxyFor(automatic, "https", "tovik.example.com", 443), "");
}

// The variables libcurl reads for a scheme; only those make the environment win over the
// Windows settings.
struct EnvironmentCase {
    const char* name;
    const char* variable;
    // An empty value is a case of its own: the variable is then expected to count as naming no
    // proxy.
    const char* value;
    const char* scheme;
    bool named;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentProxyTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentProxyTest, TellsWhetherLibcurlFindsAProxyThere) {
    const EnvironmentCase& c = GetParam();
    // This has to be a named object. A temporary would be destroyed at the end of the statement,
    // before the check below looks at the environment.
    const ScopedProxyEnvironment environment(
        ScopedProxyEnvironment::Variables{{c.variable, c.value}});
    EXPECT_EQ(environmentNamesProxy(c.scheme), c.named);
}

// The scheme-specific variables count for their own scheme only, while the "all" forms count for
// both. Upper-case HTTP_PROXY is the special one: libcurl ignores that spelling because a CGI
// server would fill it from a request's Proxy header, so its row takes the answer from
// kUpperHttpProxyIsRead. A no_proxy value of "*" only lists exceptions and names no proxy.
INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentProxyTest,
    ::testing::Values(
        EnvironmentCase{"LowerHttp", "http_proxy", "http://p:1", "http", true},
        EnvironmentCase{"UpperHttp", "HTTP_PROXY", "http://p:1", "http", kUpperHttpProxyIsRead},
        EnvironmentCase{"LowerHttps", "https_proxy", "http://p:1", "https", true},
        EnvironmentCase{"UpperHttps", "HTTPS_PROXY", "http://p:1", "https", true},
        EnvironmentCase{"HttpVariableNotForHttps", "http_proxy", "http://p:1", "https", false},
        EnvironmentCase{"HttpsVariableNotForHttp", "https_proxy", "http://p:1", "http", false},
        EnvironmentCase{"LowerAll", "all_proxy", "http://p:1", "http", true},
        EnvironmentCase{"UpperAll", "ALL_PROXY", "http://p:1", "https", true},
        EnvironmentCase{"EmptyValue", "https_proxy", "", "https", false},
        EnvironmentCase{"NoProxyAloneNamesNone", "no_proxy", "*", "https", false}),
    caseName<EnvironmentCase>);

}  // namespace
