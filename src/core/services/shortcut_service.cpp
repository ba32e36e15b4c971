/*
 * Makes, rewrites and deletes the desktop and menu shortcuts of apps, and remembers each one's
 * path and name in a JSON record in the base folder. Every change runs through _change, which
 * loads the record, applies the change and saves it under one file lock; lookups read the record
 * without the lock. The shortcut files are touched inside the change, before the save, so a step
 * that throws leaves the record as it was. Windows gets shell links named after the app, other
 * systems get desktop entries named after its id.
 */
#include "services/shortcut_service.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "errors.h"
#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "files/os_file_lock.h"
#include "models/json_read.h"
#include "services/launch_service.h"
#ifdef _WIN32
#include "os/program_search.h"
#include "os/shell_link.h"
#else
#include "os/desktop_entry.h"
#endif

namespace {

constexpr const char* kRecordName = "shortcuts.json";
// A file of its own, because the record is replaced or deleted by a save and so cannot carry the
// lock itself.
constexpr const char* kLockName = "shortcuts.lock";
// A real record is a few hundred bytes per app.
constexpr qint64 kMaxRecordBytes = 4 * 1024 * 1024;

// These words are the keys in the record on disk; with other words, shortcuts already recorded
// would no longer be found.
const char* placeKey(ShortcutPlace place) {
    return place == ShortcutPlace::Desktop ? "desktop" : "menu";
}

std::string nativePath(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(path)).toStdString();
}

// The icon file in the app's folder, if the archive brought one.
std::optional<std::string> iconOf(const InstalledAppEntry& entry) {
#ifdef _WIN32
    const char* const names[] = {"icon.ico"};
#else
    // In order of preference: with both icon.png and icon.svg in the folder, the PNG is used.
    const char* const names[] = {"icon.png", "icon.svg", "icon.xpm"};
#endif
    for (const char* name : names) {
        const std::string path = app_paths::join(entry.installDir, name);
        if (file_ops::isFile(path)) return path;
    }
    return std::nullopt;
}

}  // namespace

ShortcutFolders ShortcutFolders::system() {
    ShortcutFolders folders;
    folders.desktop = nativePath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
#ifdef _WIN32
    // A subfolder of our own, which remove() can delete once it is empty.
    folders.menu = nativePath(applications + QStringLiteral("/Tovik"));
#else
    folders.menu = nativePath(applications);
#endif
    return folders;
}

ShortcutService::ShortcutService(std::string baseDir, ShortcutFolders folders)
    : _baseDir(baseDir.empty() ? app_paths::launcherBaseDir() : std::move(baseDir)),
      _folders(std::move(folders)) {}

// Also serves to replace a shortcut: a second call for the same app and place overwrites the file
// and its record. An empty name falls back to the id.
void ShortcutService::create(const std::string& id, const InstalledAppEntry& entry,
                             const std::string& name, ShortcutPlace place) {
    const std::string shownName = name.empty() ? id : name;
    _change([&](Record& record) {
        const std::string path = _pathFor(record, id, shownName, place);
        _write(path, id, entry, shownName, place);
        const auto old = record[id].find(place);
        // A new name is a new file on Windows: the old one goes.
        if (old != record[id].end() && old->second.path != path) {
            // Only after the new file is written, so a failed write leaves the old shortcut in
            // place.
            file_ops::removeAll(old->second.path);
        }
        record[id][place] = Made{path, shownName};
    });
}

// Deletes only what the record names; without a record for this app and place, no shortcut file is
// touched.
void ShortcutService::remove(const std::string& id, ShortcutPlace place) {
    _change([&](Record& record) {
        const auto app = record.find(id);
        if (app == record.end()) return;
        const auto made = app->second.find(place);
        if (made == app->second.end()) return;
        // The file goes before its entry: if deleting it throws, the record is not saved and still
        // names it for another try.
        file_ops::removeAll(made->second.path);
        app->second.erase(made);
        if (app->second.empty()) record.erase(app);
    });
#ifdef _WIN32
    // The "Tovik" folder of the Start menu goes with its last shortcut.
    if (place == ShortcutPlace::Menu) QDir().rmdir(QString::fromStdString(_folders.menu));
#endif
}

// Each place is a change of its own, so a failure at the desktop shortcut leaves the menu one
// untouched.
void ShortcutService::removeAll(const std::string& id) {
    for (const ShortcutPlace place : {ShortcutPlace::Desktop, ShortcutPlace::Menu}) {
        remove(id, place);
    }
}

// Rewrites the app's recorded shortcuts from the new entry, at the same path and under the
// recorded name. It adds none: one whose file is gone is dropped from the record instead of being
// made again.
void ShortcutService::refresh(const std::string& id, const InstalledAppEntry& entry) {
    _change([&](Record& record) {
        const auto app = record.find(id);
        if (app == record.end()) return;
        for (auto made = app->second.begin(); made != app->second.end();) {
            if (!file_ops::exists(made->second.path)) {
                // erase() returns the next element, so the loop must not advance a second time.
                made = app->second.erase(made);
                continue;
            }
            _write(made->second.path, id, entry, made->second.name, made->first);
            ++made;
        }
        if (app->second.empty()) record.erase(app);
    });
}

std::vector<ShortcutPlace> ShortcutService::placesOf(const std::string& id) const {
    const auto all = allPlaces();
    const auto found = all.find(id);
    return found == all.end() ? std::vector<ShortcutPlace>{} : found->second;
}

std::map<std::string, std::vector<ShortcutPlace>> ShortcutService::allPlaces() const {
    std::map<std::string, std::vector<ShortcutPlace>> places;
    // Needs no lock, since the record is written atomically: a reader gets the old one or the new
    // one, whole. An app with no shortcut file left gets no key in the result.
    for (const auto& [id, made] : _load()) {
        for (const auto& [place, file] : made) {
            // One the user deleted by hand is not there any more.
            if (file_ops::exists(file.path)) places[id].push_back(place);
        }
    }
    return places;
}

// Gives the recorded path without looking at the disk, so the file may be gone; empty when nothing
// is recorded.
std::string ShortcutService::pathOf(const std::string& id, ShortcutPlace place) const {
    const Record record = _load();
    const auto app = record.find(id);
    if (app == record.end()) return {};
    const auto made = app->second.find(place);
    return made == app->second.end() ? std::string() : made->second.path;
}

// A record that is missing, unreadable, larger than the limit or not a JSON object counts as
// empty. Single entries that lack an object or a path are skipped and the others kept, while an
// exception drops everything read so far.
ShortcutService::Record ShortcutService::_load() const {
    Record record;
    QFile file(QString::fromStdString(app_paths::join(_baseDir, kRecordName)));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes) return record;
    try {
        const json_read::Json document = json_read::parse(file.readAll().toStdString());
        if (!document.is_object()) return record;
        for (const auto& [id, places] : document.items()) {
            if (!places.is_object()) continue;
            for (const ShortcutPlace place : {ShortcutPlace::Desktop, ShortcutPlace::Menu}) {
                const json_read::Json* made = json_read::find(places, placeKey(place));
                if (!made || !made->is_object()) continue;
                const auto path = json_read::optString(*made, "path");
                if (!path || path->empty()) continue;
                // A record without a name gets the app's id, which refresh() then shows.
                record[id][place] = Made{*path, json_read::string(*made, "name", id)};
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return record;
}

void ShortcutService::_save(const Record& record) const {
    const std::string path = app_paths::join(_baseDir, kRecordName);
    // No shortcuts means no file, which _load reads back as an empty record.
    if (record.empty()) {
        file_ops::removeAll(path);
        return;
    }
    json_read::Json document = json_read::Json::object();
    for (const auto& [id, made] : record) {
        json_read::Json places = json_read::Json::object();
        for (const auto& [place, file] : made) {
            places[placeKey(place)] = {{"path", file.path}, {"name", file.name}};
        }
        document[id] = std::move(places);
    }
    // With the replace handler, bytes that are not valid UTF-8 become a replacement character; the
    // default handler would throw and the save would fail.
    atomic_file::write(
        path, document.dump(2, ' ', false, json_read::Json::error_handler_t::replace) + "\n");
}

// The lock covers load, change and save together; otherwise two processes could load the same
// record and the later save would lose the other's shortcut. When `change` throws, _save is
// skipped.
void ShortcutService::_change(const std::function<void(Record&)>& change) const {
    // The lock file lives in this folder, so the folder must exist first.
    file_ops::makeFolders(_baseDir);
    OsFileLock lock(app_paths::join(_baseDir, kLockName));
    lock.lock();
    Record record = _load();
    change(record);
    _save(record);
}

std::string ShortcutService::_pathFor(const Record& record, const std::string& id,
                                      const std::string& name, ShortcutPlace place) const {
    const std::string& folder = place == ShortcutPlace::Desktop ? _folders.desktop : _folders.menu;
#ifdef _WIN32
    // Named after the app, as the desktop shows it; another app of the same name keeps its own.
    std::string path = app_paths::join(folder, shell_link::fileNameFor(name, id));
    // Compared without case, as Windows file names are. If app "b" already holds the path for
    // "Notes", app "a" asking for "notes" gets the file name made from "notes (a)". The app's own
    // entries are skipped, so creating its shortcut again keeps the plain name.
    for (const auto& [otherId, made] : record) {
        if (otherId == id) continue;
        for (const auto& [otherPlace, file] : made) {
            if (QString::fromStdString(file.path).compare(QString::fromStdString(path),
                                                          Qt::CaseInsensitive) == 0) {
                return app_paths::join(folder, shell_link::fileNameFor(name + " (" + id + ")", id));
            }
        }
    }
    return path;
#else
    (void)record;
    (void)name;
    // Depends on the id alone, so an app shown under a new name overwrites its own file.
    return app_paths::join(folder, "tovik-" + id + ".desktop");
#endif
}

void ShortcutService::_write(const std::string& path, const std::string& id,
                             const InstalledAppEntry& entry, const std::string& name,
                             ShortcutPlace place) const {
    // Worked out afresh on each write, so a refresh picks up the entry's current program,
    // arguments and working folder.
    const LaunchCommand command = LaunchService().commandFor(entry);
    // Needed each time: the menu folder may have been deleted along with its last shortcut.
    file_ops::makeFolders(app_paths::dirName(path));
#ifdef _WIN32
    (void)place;
    shell_link::Link link;
    link.target = command.program;
    if (command.python) {
        // A link names its program's file: the interpreter Launch would find on PATH.
        const auto found = program_search::windowsProgramFile(
            command.program, qEnvironmentVariable("PATH").toStdString(),
            [](const std::string& candidate) { return file_ops::isFile(candidate); });
        // Thrown before the link is saved, so an existing shortcut stays as it was.
        if (!found) throw LaunchException("Python interpreter not found. Please install Python.");
        link.target = *found;
    }
    link.arguments = command.arguments;
    link.workingDir = command.workingDir;
    link.icon = iconOf(entry);
    link.description = name;
    (void)id;
    shell_link::save(path, link);
#else
    desktop_entry::Launcher launcher;
    launcher.name = name;
    launcher.program = command.program;
    launcher.arguments = command.arguments;
    launcher.workingDir = command.workingDir;
    launcher.icon = iconOf(entry);
    launcher.appId = id;
    std::string text;
    try {
        // The text is complete before the file is touched: values the format cannot hold end in an
        // error, not in a half-made entry.
        text = desktop_entry::text(launcher);
    } catch (const std::invalid_argument& error) {
        throw LaunchException(std::string("Cannot make a shortcut: ") + error.what());
    }
    atomic_file::write(path, text);
    // Desktops start an entry on the desktop only when it is executable (a file the user
    // trusts); a menu entry needs no such mark.
    QFile::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // The permissions above are 0644; the three execute bits make it 0755 for a desktop entry.
    if (place == ShortcutPlace::Desktop) {
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    }
    QFile::setPermissions(QString::fromStdString(path), permissions);
#endif
}
