/*
 * Gives tests a temporary folder with file helpers that take paths relative to it, and builds on
 * that a redirection of the per-user data folder through environment variables. Failures to create
 * the folder or open a file are thrown, so a broken setup stops the test early.
 */
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

TempDir::TempDir() {
    if (!_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

std::string TempDir::path() const { return _dir.path().toStdString(); }

std::string TempDir::file(const std::string& relative) const {
    return _dir.filePath(QString::fromStdString(relative)).toStdString();
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    const QString path = QString::fromStdString(file(relative));
    // Parent folders are created first, since opening a file for writing does not make them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    out.write(content.data(), static_cast<qint64>(content.size()));
}

std::string TempDir::read(const std::string& relative) const {
    QFile in(QString::fromStdString(file(relative)));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + relative);
    return in.readAll().toStdString();
}

bool TempDir::exists(const std::string& relative) const {
    return QFileInfo::exists(QString::fromStdString(file(relative)));
}

ScopedAppDataDir::ScopedAppDataDir()
    : _previous(qgetenv("XDG_DATA_HOME")),
      _hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(_dir.path()));
#ifdef _WIN32
    qputenv("APPDATA", QByteArray::fromStdString(_dir.path()));
#endif
}

ScopedAppDataDir::~ScopedAppDataDir() {
    if (_hadPrevious) {
        qputenv("XDG_DATA_HOME", _previous);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}
