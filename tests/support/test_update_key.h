#pragma once

#include <string>

#include "update_signer.h"

// The TEST-ONLY update signing key in tests/data/test_update_key, which ./scripts/test and
// ./scripts/demo build the launcher with, so that the end-to-end tests can sign its updates.
std::string testUpdateKeyFile();
const UpdateSigner& testUpdateSigner();

// The key this build's launcher checks updates with, as the tests see it.
enum class BuiltInUpdateKey { None, Test, Other };
BuiltInUpdateKey builtInUpdateKey();
// Why a test of the built launcher's self-update cannot run, or "" when it can: packages can
// be signed for a launcher built without a key (it ignores the signature) or with the test key.
std::string whyTheBuiltLauncherCannotBeUpdated();
