// The launcher's JSON readers over any text: the catalog, the state file, the update document
// and the login answer. Syntax errors, documents nested too deep and values of the wrong type
// are the readers' normal refusals; anything else is a fault. A state that reads back must
// write out as the library would and read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "errors.h"
#include "fuzz_check.h"
#include "models/catalog.h"
#include "models/client_update_model.h"
#include "models/json_read.h"
#include "models/state_model.h"
#include "services/api_service.h"

namespace {

template <typename Document>
void readAs(const Json& document) {
    try {
        (void)Document::fromJson(document);
    } catch (const JsonTypeError&) {
    }
}

void readCatalog(const Json& document) {
    CatalogResponse catalog;
    try {
        catalog = CatalogResponse::fromJson(document);
    } catch (const JsonTypeError&) {
        return;
    }
    for (const CatalogApp& app : catalog.apps) {
        try {
            (void)app.install.argsList();
        } catch (const JsonTypeError&) {
        }
    }
}

void readState(const Json& document) {
    AppState state;
    try {
        state = AppState::fromJson(document);
    } catch (const JsonTypeError&) {
        return;
    }
    const std::string text = state.toText();
    FUZZ_CHECK(text == state.toJson().dump(2));
    FUZZ_CHECK(AppState::fromJson(json_read::parse(text)) == state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json document;
    try {
        document = json_read::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Json::parse_error&) {
        return 0;
    } catch (const JsonDepthError&) {
        return 0;
    }
    readCatalog(document);
    readState(document);
    readAs<ClientUpdateInfo>(document);
    readAs<ApikeyLoginResponse>(document);
    return 0;
}
