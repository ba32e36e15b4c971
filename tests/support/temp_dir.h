#pragma once

#include <QTemporaryDir>

#include <string>

// A temporary folder removed with the object, with helpers for real files inside it.
class TempDir {
public:
    TempDir();
    std::string path() const;
    std::string file(const std::string& relative) const;
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    QTemporaryDir _dir;
};

// Points the per-user application-support folder at a temporary folder for the lifetime of
// the object, so that tests never touch the real user's state.
class ScopedAppDataDir {
public:
    ScopedAppDataDir();
    ~ScopedAppDataDir();
    std::string path() const { return _dir.path(); }
    std::string baseDir() const { return _dir.file("TovikLauncher"); }
    std::string stateFile() const { return _dir.file("TovikLauncher/state.json"); }

private:
    TempDir _dir;
    QByteArray _previous;
    bool _hadPrevious;
};
