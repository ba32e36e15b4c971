/*
 * Gives the user the launcher's log for a bug report, either as a folder in the file manager or as
 * text on the clipboard. Both buttons work alike: a worker looks up the folder and touches the
 * files, then a callback does the part that needs the desktop or the clipboard and reports in a
 * snack bar.
 */
#include "screens/settings/log_settings.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "files/app_paths.h"
#include "services/launcher_log.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

namespace {

// What a bug report takes at most; the log turns over at about this size anyway.
constexpr std::uint64_t kCopyLimit = 1024 * 1024;

// The object name lets a button be found with findChild whatever language its label is in.
QPushButton* makeButton(const QString& label, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(objectName);
    button->setStyleSheet(launcherRaisedStyle());
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(true);
    return button;
}

}  // namespace

// `logsFolder` is only stored here; it is called anew at each click.
LogSettings::LogSettings(QWidget* parent, std::function<std::string()> logsFolder)
    : QWidget(parent), _logsFolder(std::move(logsFolder)) {
    auto* heading = new QLabel(tr("Log"), this);
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(20);
    heading->setFont(bold);
    auto* note = new QLabel(
        tr("The launcher's log helps with a bug report. It holds no token and no API key."), this);
    note->setWordWrap(true);
    _open = makeButton(tr("Open log folder"), QStringLiteral("openLogFolderButton"), this);
    _copy = makeButton(tr("Copy log to clipboard"), QStringLiteral("copyLogButton"), this);
    connect(_open, &QPushButton::clicked, this, &LogSettings::_openFolder);
    connect(_copy, &QPushButton::clicked, this, &LogSettings::_copyLog);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(_open);
    row->addWidget(_copy);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addWidget(note);
    column->addLayout(row);
}

std::string LogSettings::defaultLogsFolder() {
    return LauncherLog::folderIn(app_paths::launcherBaseDir());
}

void LogSettings::_openFolder() {
    whenDone(
        this, QtConcurrent::run([lookup = _logsFolder] {
            const QString folder = QString::fromStdString(lookup());
            // A launcher that could not write its log yet still opens an (empty) folder.
            QDir().mkpath(folder);
            return folder;
        }),
        [this](const QString& folder) {
            // openUrl returns false when the desktop could not be asked to open the folder. This
            // is told separately from the failure below, which covers exceptions from the lookup.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
                showLauncherSnackBar(this, tr("Cannot open the log folder: %1").arg(folder),
                                     launcher_theme::kRed);
            }
        },
        [this](const std::exception& error) {
            showLauncherSnackBar(
                this, tr("Cannot open the log folder: %1").arg(QString::fromUtf8(error.what())),
                launcher_theme::kRed);
        });
}

void LogSettings::_copyLog() {
    whenDone(
        this, QtConcurrent::run([lookup = _logsFolder] {
            const std::string path = app_paths::join(lookup(), LauncherLog::fileName(0));
            // Reads at most the last 1,048,576 bytes: of a 3 MiB log only the final third is
            // copied, which holds the newest lines.
            return QString::fromStdString(LauncherLog::tailOf(path, kCopyLimit));
        }),
        [this](const QString& text) {
            // With nothing to copy, the clipboard keeps what the user had on it, and `copied` is
            // not sent.
            if (text.isEmpty()) {
                showLauncherSnackBar(this, tr("The log is empty"));
                return;
            }
            // The clipboard belongs to the GUI thread, so it is set in this callback and not in
            // the worker.
            QGuiApplication::clipboard()->setText(text);
            showLauncherSnackBar(this, tr("Log copied to the clipboard"));
            emit copied(text);
        },
        [this](const std::exception& error) {
            showLauncherSnackBar(this,
                                 tr("Cannot read the log: %1").arg(QString::fromUtf8(error.what())),
                                 launcher_theme::kRed);
        });
}
