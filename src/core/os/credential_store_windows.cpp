// Windows Credential Manager: one generic credential per user, the token as UTF-8 bytes.
#ifdef _WIN32

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <stdexcept>

#include "os/credential_store.h"
#include "os/win_text.h"

namespace {

constexpr const wchar_t* kWideTarget = L"TovikLauncher/jwt";
// CRED_MAX_CREDENTIAL_BLOB_SIZE of the Windows SDK (5 * 512 bytes); mingw-w64's wincred.h still
// carries the older 512.
constexpr std::size_t kMaxSecretBytes = 5 * 512;

[[noreturn]] void throwError(const char* action, DWORD code) {
    // The secret never goes into the message.
    throw std::runtime_error(std::string("Credential store: cannot ") + action + ": " +
                             win_text::systemMessage(code));
}

class WindowsCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read() override {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(kWideTarget, CRED_TYPE_GENERIC, 0, &credential)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return std::nullopt;
            throwError("read the token", code);
        }
        std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
        CredFree(credential);
        return secret;
    }

    void write(const std::string& secret) override {
        // The Credential Manager's own limit; refuse before the call so the message says why.
        if (secret.size() > kMaxSecretBytes) {
            throw std::runtime_error("Credential store: cannot store the token: it is " +
                                     std::to_string(secret.size()) + " bytes long, at most " +
                                     std::to_string(kMaxSecretBytes) +
                                     " fit into a Windows credential");
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(kWideTarget);
        credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        // Kept on this machine for this user; not copied to other machines with a roaming profile.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        if (!CredWriteW(&credential, 0)) throwError("store the token", GetLastError());
    }

    void remove() override {
        if (!CredDeleteW(kWideTarget, CRED_TYPE_GENERIC, 0)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NOT_FOUND) throwError("delete the token", code);
        }
    }
};

}  // namespace

std::shared_ptr<CredentialStore> CredentialStore::system() {
    return std::make_shared<WindowsCredentialStore>();
}

#endif
