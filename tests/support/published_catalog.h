#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/catalog.h"
#include "support/test_server.h"

// Applications published on a test server the way the launcher's server publishes them: each
// app's ZIP archive at /files/<id>.zip and the catalog of every published app at
// /api/v1/catalog. Each archive holds bin/app.sh, a program that writes its version, its working
// folder and its further arguments to the file named by its first argument (the catalog's
// first launch argument), and optional filler bytes in share/filler.bin.
class PublishedCatalog {
public:
    PublishedCatalog(TestServer& server, std::string folder);

    // Publishes `id` at `version`, or republishes it in its place. Returns its catalog entry.
    CatalogApp publish(const std::string& id, const std::string& name, const std::string& version,
                       const std::vector<std::string>& args = {}, std::size_t fillerBytes = 0);
    // Takes the app out of the catalog; its archive stays served.
    void withdraw(const std::string& id);
    CatalogApp app(const std::string& id) const;

    // Changes how the app's archive is served (status, delays), e.g. to make it slow or fail.
    void shapeDownload(const std::string& id, std::function<void(TestResponse&)> shape);
    // Answers the catalog request with this status and an empty body instead (0: the catalog).
    void refuseCatalog(int status);
    // Catalog requests answered so far.
    int catalogRequests() const;

private:
    struct Shared;
    TestServer& _server;
    std::string _folder;
    std::shared_ptr<Shared> _shared;
};

// Where the program lies in the published archives: a copy of the report program
// (support/report_program.h) that writes its version, working folder and arguments into the
// file named by its first argument.
const std::string& publishedProgram();
