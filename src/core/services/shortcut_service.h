#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "models/state_model.h"

// Where a shortcut of an installed app can be.
enum class ShortcutPlace { Desktop, Menu };

// The folders shortcuts go into.
struct ShortcutFolders {
    std::string desktop;
    // Linux: the user's applications folder ($XDG_DATA_HOME/applications); Windows: the
    // Start menu's Programs folder + "Tovik".
    std::string menu;

    // The user's own, as the system names them (on Linux the desktop follows
    // user-dirs.dirs of xdg-user-dirs).
    static ShortcutFolders system();
};

// Desktop and menu shortcuts that start an installed app exactly as Launch does (the same
// program, arguments and working folder, LaunchService::commandFor), with the app's icon when
// its folder has one (icon.png, icon.svg or icon.xpm on Linux, icon.ico on Windows). Linux
// writes desktop entries ("tovik-<id>.desktop"), Windows ".lnk" files named after the app.
// The shortcuts made are recorded in "shortcuts.json" in the base folder (path and name per
// app and place, changed under "shortcuts.lock"), so that an update, roll back or move
// rewrites them and an uninstall removes them, from the window or the command line.
// Blocking: call it off the UI thread.
class ShortcutService {
public:
    explicit ShortcutService(std::string baseDir = {},
                             ShortcutFolders folders = ShortcutFolders::system());

    // Makes or replaces the app's shortcut in `place`, named `name` (the id when empty).
    // Throws LaunchException for an entry that cannot be started, FileSystemError or
    // std::runtime_error when the file cannot be written.
    void create(const std::string& id, const InstalledAppEntry& entry, const std::string& name,
                ShortcutPlace place);
    // Removes the app's shortcut in `place`, if it has one.
    void remove(const std::string& id, ShortcutPlace place);
    void removeAll(const std::string& id);
    // Writes the app's shortcuts again for its entry as it is now (after an update, a roll
    // back or a move); shortcuts the user deleted are forgotten, not made again.
    void refresh(const std::string& id, const InstalledAppEntry& entry);

    // The places where the app has a shortcut now (Desktop first).
    std::vector<ShortcutPlace> placesOf(const std::string& id) const;
    // The same for every app that has one.
    std::map<std::string, std::vector<ShortcutPlace>> allPlaces() const;
    // The file of the app's shortcut in `place`; empty when it has none.
    std::string pathOf(const std::string& id, ShortcutPlace place) const;

    const ShortcutFolders& folders() const { return _folders; }

private:
    struct Made {
        std::string path;
        std::string name;
    };
    using Record = std::map<std::string, std::map<ShortcutPlace, Made>>;

    Record _load() const;
    void _save(const Record& record) const;
    // The record changed under the lock: loaded, handed over, saved.
    void _change(const std::function<void(Record&)>& change) const;
    std::string _pathFor(const Record& record, const std::string& id, const std::string& name,
                         ShortcutPlace place) const;
    void _write(const std::string& path, const std::string& id, const InstalledAppEntry& entry,
                const std::string& name, ShortcutPlace place) const;

    std::string _baseDir;
    ShortcutFolders _folders;
};
