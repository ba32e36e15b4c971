#include "sample_apps.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/sha256.h"

namespace {

struct File {
    std::string name;
    std::string content;
    bool executable = false;
};

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Throws with the writer's own text when a step fails, so a broken archive is never served.
void check(archive* writer, int result) {
    if (result < ARCHIVE_WARN) {
        const char* text = archive_error_string(writer);
        throw std::runtime_error(text ? text : "cannot write an archive");
    }
}

void writeArchive(const std::string& path, const std::vector<File>& files) {
    const std::unique_ptr<archive, WriterFree> owner(archive_write_new());
    archive* out = owner.get();
    if (!out) throw std::runtime_error("cannot create an archive writer");
    if (path.ends_with(".zip")) {
        check(out, archive_write_set_format_zip(out));
    } else {
        check(out, archive_write_set_format_pax_restricted(out));
        check(out, archive_write_add_filter_gzip(out));
    }
    check(out, archive_write_open_filename(out, path.c_str()));
    for (const File& file : files) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), file.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), file.executable ? 0755 : 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(file.content.size()));
        check(out, archive_write_header(out, entry.get()));
        if (archive_write_data(out, file.content.data(), file.content.size()) !=
            static_cast<la_ssize_t>(file.content.size())) {
            check(out, ARCHIVE_FATAL);
        }
    }
    check(out, archive_write_close(out));
}

}  // namespace

std::vector<SampleApp> buildSampleApps(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<SampleApp> apps = {
        {"hello-shell",
         "Hello Shell",
         "A tiny script that writes a greeting to a file.",
         "tools",
         "Guest",
         "1.2.0",
         "hello-shell-1.2.0.zip",
         "executable",
         "bin/hello.sh",
         {"--greet"},
         "",
         0},
        {"py-notes",
         "Py Notes",
         "A Python script that keeps a note of each start.",
         "tools",
         "Guest",
         "0.9.1",
         "py-notes-0.9.1.tar.gz",
         "python",
         "notes.py",
         {"--verbose"},
         "",
         0},
        {"studio",
         "Tovik Studio",
         "The developer studio: only for logged-in developers.",
         "dev",
         "Developer",
         "3.0.0",
         "studio-3.0.0.zip",
         "executable",
         "studio.sh",
         {},
         "",
         0},
    };
    const std::vector<std::vector<File>> contents = {
        {{"bin/hello.sh",
          "#!/bin/sh\necho \"Hello from Tovik ($*)\" > \"${TMPDIR:-/tmp}/tovik-hello.txt\"\n",
          true},
         {"README.txt", "Hello Shell 1.2.0\n"}},
        {{"notes.py",
          "import sys, datetime, pathlib\n"
          "p = pathlib.Path(__file__).with_name('notes.txt')\n"
          "p.open('a').write(f'{datetime.datetime.now()} {sys.argv[1:]}\\n')\n"},
         {"lib/helpers.py", "# helpers\n"}},
        {{"studio.sh", "#!/bin/sh\necho studio > \"${TMPDIR:-/tmp}/tovik-studio.txt\"\n", true}},
    };
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const std::string path = folder + "/" + apps[i].archiveName;
        writeArchive(path, contents[i]);
        apps[i].sha256 = Sha256::ofFile(path);
        apps[i].sizeBytes = static_cast<long long>(std::filesystem::file_size(path));
    }
    return apps;
}
