/*
 * Checks what readSystemProxySettings and systemProxyFor make of the current Windows user's proxy
 * settings, by writing real registry values under HKEY_CURRENT_USER and reading them through the
 * code under test. A test that changes settings holds a UserProxySettings: building it saves the
 * present values, set() overwrites them, and its destruction puts them back. An empty string from
 * systemProxyFor stands for a direct connection. The registry is shared by the whole user session,
 * so these tests must not run at the same time as one another.
 */
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/system_proxy.h"
#include "test_harness.h"

namespace {

const wchar_t* const kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Flags of the connection settings record, as Internet Options writes them.
constexpr std::uint32_t kDirect = 0x1;
// The flags are combined with OR: kDirect | kFixedProxy is 0x3, and kDirect | kAutoConfigUrl |
// kAutoDetect is 0xD.
constexpr std::uint32_t kFixedProxy = 0x2;
constexpr std::uint32_t kAutoConfigUrl = 0x4;
constexpr std::uint32_t kAutoDetect = 0x8;

// One registry value of the current user, put back as it was (or removed, when it was not there)
// when the object goes, so the tests leave the user's settings as they found them.
class RestoredRegistryValue {
public:
    // Reads the value twice, first without a buffer to learn its size, then for its bytes.
    // RRF_NOEXPAND keeps a REG_EXPAND_SZ text as it is stored, so that its variables are not put
    // back in expanded form.
    RestoredRegistryValue(const wchar_t* key, const wchar_t* name) : _key(key), _name(name) {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &_type, nullptr,
                         &size) != ERROR_SUCCESS) {
            return;
        }
        _data.emplace(size);
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &_type,
                         _data->data(), &size) != ERROR_SUCCESS) {
            _data.reset();
            return;
        }
        // For texts the first call may ask for room for a terminator that the stored value lacks;
        // the second reports the real size, and the surplus must not be written back.
        _data->resize(size);
    }
    ~RestoredRegistryValue() {
        // A value that existed without any bytes has an engaged _data of size zero, so it is
        // written back and not deleted.
        if (_data) {
            RegSetKeyValueW(HKEY_CURRENT_USER, _key, _name, _type, _data->data(),
                            static_cast<DWORD>(_data->size()));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, _key, _name);
        }
    }
    // A copy that went early would put the old value back while a test still depends on the new
    // one.
    RestoredRegistryValue(const RestoredRegistryValue&) = delete;
    RestoredRegistryValue& operator=(const RestoredRegistryValue&) = delete;

private:
    // Only the pointers are kept, so both texts must outlive the object; the constants and
    // literals passed here do.
    const wchar_t* _key;
    const wchar_t* _name;
    DWORD _type = REG_NONE;
    std::optional<std::vector<unsigned char>> _data;
};

// Writes the lowest byte first, whatever the value: 0x46 becomes 46 00 00 00.
void appendDword(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The count is in bytes and no terminator follows: "proxy.example.org:8080" gives 16 00 00 00 and
// then its 22 bytes, while an empty text gives just four zero bytes.
void appendCountedText(std::vector<unsigned char>& out, const std::string& text) {
    appendDword(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The record "DefaultConnectionSettings" that Internet Options keeps, and from which WinHTTP
// reads the user's settings: a version, a change counter, the flags, then the proxy, the bypass
// list and the configuration script's address as counted byte strings, then fields the tests
// leave zero.
std::vector<unsigned char> connectionSettingsRecord(std::uint32_t flags, const std::string& proxy,
                                                    const std::string& bypass,
                                                    const std::string& autoConfigUrl) {
    std::vector<unsigned char> record;
    appendDword(record, 0x46);
    appendDword(record, 1);
    appendDword(record, flags);
    appendCountedText(record, proxy);
    appendCountedText(record, bypass);
    appendCountedText(record, autoConfigUrl);
    // With that 22-byte proxy and two empty texts the record is 12 + 26 + 4 + 4 = 46 bytes before
    // this line and 78 after it.
    record.resize(record.size() + 32, 0);
    return record;
}

void setString(const wchar_t* name, const std::wstring& value) {
    // The size of a REG_SZ value is in bytes and includes the terminator: "<local>" takes (7 + 1)
    // * 2 = 16.
    RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The user's settings as Internet Options stores them: the record that WinHTTP reads and the
// plain values beside it that older programs read. Everything is restored when it goes.
class UserProxySettings {
public:
    // Needed because the deleted copy constructor suppresses the implicit default one. Building
    // the object already saves all five values, so set() can be called repeatedly without losing
    // the user's own.
    UserProxySettings() = default;
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

    void set(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
             const std::string& autoConfigUrl) {
        const std::vector<unsigned char> record =
            connectionSettingsRecord(flags, proxy, bypass, autoConfigUrl);
        // If this fails, REQUIRE throws, and unwinding the test still destroys the object and
        // restores what was saved.
        REQUIRE(RegSetKeyValueW(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings",
                                REG_BINARY, record.data(),
                                static_cast<DWORD>(record.size())) == ERROR_SUCCESS);
        // Follows the flag and not the text, so a proxy can be stored while switched off: flags
        // 0x3 give 1, flags 0x1 give 0.
        const DWORD enabled = (flags & kFixedProxy) != 0 ? 1 : 0;
        RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", REG_DWORD, &enabled,
                        sizeof(enabled));
        // Widens char by char, which is right only for ASCII text such as the tests pass.
        setString(L"ProxyServer", std::wstring(proxy.begin(), proxy.end()));
        setString(L"ProxyOverride", std::wstring(bypass.begin(), bypass.end()));
        if (autoConfigUrl.empty()) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"AutoConfigURL");
        } else {
            setString(L"AutoConfigURL", std::wstring(autoConfigUrl.begin(), autoConfigUrl.end()));
        }
    }

private:
    // These initializers run before any set(), so each member holds the value from before the
    // test. A further value written by set() needs its own member here.
    RestoredRegistryValue _record{kConnections, L"DefaultConnectionSettings"};
    RestoredRegistryValue _enable{kInternetSettings, L"ProxyEnable"};
    RestoredRegistryValue _server{kInternetSettings, L"ProxyServer"};
    RestoredRegistryValue _override{kInternetSettings, L"ProxyOverride"};
    RestoredRegistryValue _autoConfig{kInternetSettings, L"AutoConfigURL"};
};

}  // namespace

TEST_CASE(systemProxyFixedPerSchemeProxyAndBypassListAreReadAndApplied) {
    UserProxySettings user;
    user.set(kDirect | kFixedProxy, "http=web-proxy.corp:3128;https=tls-proxy.corp:8443",
             "*.corp.example;10.*;<local>", "");

    const std::optional<SystemProxySettings> settings = readSystemProxySettings();
    REQUIRE(settings.has_value());
    // The list comes back as it was stored; picking the entry for a scheme is left to
    // systemProxyFor.
    CHECK_EQ(settings->proxyServer,
             std::string("http=web-proxy.corp:3128;https=tls-proxy.corp:8443"));
    CHECK_EQ(settings->bypassList, std::string("*.corp.example;10.*;<local>"));
    CHECK(!settings->autoDetect);
    CHECK_EQ(settings->autoConfigUrl, std::string());

    CHECK_EQ(systemProxyFor(*settings, "https", "downloads.example.net", 443),
             std::string("http://tls-proxy.corp:8443"));
    CHECK_EQ(systemProxyFor(*settings, "http", "downloads.example.net", 80),
             std::string("http://web-proxy.corp:3128"));
    // One target for each bypass entry: the name ends in .corp.example, the address begins with
    // 10., and "intranet" has no dot, which is what <local> covers.
    CHECK_EQ(systemProxyFor(*settings, "https", "apps.corp.example", 443), std::string());
    CHECK_EQ(systemProxyFor(*settings, "http", "10.1.2.3", 80), std::string());
    CHECK_EQ(systemProxyFor(*settings, "https", "intranet", 443), std::string());
}

TEST_CASE(systemProxyOneProxyForEverySchemeIsRead) {
    UserProxySettings user;
    user.set(kDirect | kFixedProxy, "proxy.example.org:8080", "", "");

    const std::optional<SystemProxySettings> settings = readSystemProxySettings();
    REQUIRE(settings.has_value());
    CHECK_EQ(settings->proxyServer, std::string("proxy.example.org:8080"));
    CHECK_EQ(systemProxyFor(*settings, "https", "tovik.example.com", 443),
             std::string("http://proxy.example.org:8080"));
    // Loopback goes direct without being listed.
    CHECK_EQ(systemProxyFor(*settings, "http", "127.0.0.1", 8787), std::string());
}

TEST_CASE(systemProxySwitchedOffProxyIsNotUsed) {
    // Internet Options keeps the last proxy typed in even when "Use a proxy server" is off.
    UserProxySettings user;
    user.set(kDirect, "proxy.example.org:8080", "<local>", "");

    const std::optional<SystemProxySettings> settings = readSystemProxySettings();
    REQUIRE(settings.has_value());
    // The text is in both the record and ProxyServer, but without kFixedProxy it must not be
    // reported.
    CHECK_EQ(settings->proxyServer, std::string());
    CHECK_EQ(systemProxyFor(*settings, "https", "tovik.example.com", 443), std::string());
}

TEST_CASE(systemProxyAutomaticConfigurationIsReadButNamesNoProxy) {
    UserProxySettings user;
    user.set(kDirect | kAutoConfigUrl | kAutoDetect, "", "", "http://wpad.corp/proxy.pac");

    const std::optional<SystemProxySettings> settings = readSystemProxySettings();
    REQUIRE(settings.has_value());
    CHECK(settings->autoDetect);
    CHECK_EQ(settings->autoConfigUrl, std::string("http://wpad.corp/proxy.pac"));
    CHECK_EQ(settings->proxyServer, std::string());
    // The script's address is reported, but no proxy is derived from it, so the answer is the same
    // as for a direct connection.
    CHECK_EQ(systemProxyFor(*settings, "https", "tovik.example.com", 443), std::string());
}

TEST_CASE(systemProxyUserSettingsArePutBackAfterATest) {
    const std::optional<SystemProxySettings> before = readSystemProxySettings();
    REQUIRE(before.has_value());
    {
        // The inner block ends the object's life before the settings are read again.
        UserProxySettings user;
        user.set(kDirect | kFixedProxy, "proxy.example.org:8080", "<local>", "");
        // Proves that the change took effect; otherwise the comparisons below would also pass if
        // nothing had been written. A failed read becomes an empty proxyServer and fails here too.
        REQUIRE(readSystemProxySettings().value_or(SystemProxySettings{}).proxyServer ==
                "proxy.example.org:8080");
    }
    const std::optional<SystemProxySettings> after = readSystemProxySettings();
    REQUIRE(after.has_value());
    CHECK_EQ(after->proxyServer, before->proxyServer);
    CHECK_EQ(after->bypassList, before->bypassList);
    CHECK_EQ(after->autoDetect, before->autoDetect);
    CHECK_EQ(after->autoConfigUrl, before->autoConfigUrl);
}
