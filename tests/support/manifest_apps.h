#pragma once

#include <map>
#include <memory>
#include <string>

#include "models/catalog.h"
#include "os/credential_store.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/ranged_archive_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

// Apps published with file manifests on a loopback server whose archive answers count their
// bytes, and a launcher state pointed at it: the setting of the verify, repair and delta update
// tests.
class ManifestApps {
public:
    using Tree = std::map<std::string, std::string>;

    ManifestApps();

    // The archive of `files` ("name/" for a folder) as version `version` of `id`.
    CatalogApp publish(const std::string& id, const std::string& version, const Tree& files,
                       ArchiveBuilder::Format format = ArchiveBuilder::Format::Zip);
    std::string appDir(const std::string& id) const { return appData.baseDir() + "/apps/" + id; }
    void setKeepPrevious(bool keep) const;

    ScopedAppDataDir appData;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    StateService states{credentials};
    TestServer server;
    RangedArchiveServer archives{server};
    TempDir work;
};
