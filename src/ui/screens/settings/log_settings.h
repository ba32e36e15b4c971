#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPushButton;

// The Settings screen's "Log": "Open log folder" shows the folder of launcher.log in the file
// manager, and "Copy log to clipboard" copies the current file (its last 1 MiB), for a bug
// report. The file is read off the UI thread.
class LogSettings : public QWidget {
    Q_OBJECT
public:
    // logsFolder tells the folder of the log files; it is called off the UI thread.
    explicit LogSettings(QWidget* parent = nullptr,
                         std::function<std::string()> logsFolder = defaultLogsFolder);

    QPushButton* openButton() const { return _open; }
    QPushButton* copyButton() const { return _copy; }
    // The base folder's "logs".
    static std::string defaultLogsFolder();

signals:
    // After the copy: the text put on the clipboard.
    void copied(const QString& text);

private:
    void _openFolder();
    void _copyLog();

    std::function<std::string()> _logsFolder;
    QPushButton* _open;
    QPushButton* _copy;
};
