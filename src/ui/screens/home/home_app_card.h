#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "widgets/app_card_frame.h"

class FlowProgressView;
class QLabel;
class QPushButton;
class RunningFlows;

// What one Home card shows of an installed application.
struct HomeCardContent {
    QString appId;
    QString title;
    QString version;
    QString installDir;
    bool updateAvailable = false;
    // The catalog's version, which an update installs; empty when the catalog has not the app.
    QString latestVersion;
    // "Shortcuts: Desktop, Start menu" when the app has any; else empty.
    QString shortcuts;

    bool operator==(const HomeCardContent&) const = default;
};

// One installed application on the Home screen: its name, version and size on disk, the
// "Launch", "Update" (when the catalog offers another version) and "Uninstall" buttons, a small
// menu button, and the live progress of the app's running flow. Styled by its list's sheet
// through object names, so that thousands of cards share one parsed style sheet.
class HomeAppCard : public AppCardFrame {
    Q_OBJECT
public:
    HomeAppCard(RunningFlows* flows, QWidget* parent = nullptr);

    void setContent(const HomeCardContent& content);
    const HomeCardContent& content() const { return _content; }
    // "…" while measuring; "Folder missing" when there is none.
    void setSizeOnDisk(bool measured, std::optional<std::int64_t> bytes);
    // Follows the app's running flow: progress and cancel in place of Update and Uninstall.
    void refreshFlow();

    QLabel* titleLabel() const { return _title; }
    QLabel* versionLabel() const { return _version; }
    QLabel* sizeLabel() const { return _size; }
    QLabel* shortcutsLabel() const { return _shortcuts; }
    QPushButton* launchButton() const { return _launch; }
    QPushButton* updateButton() const { return _update; }
    QPushButton* uninstallButton() const { return _uninstall; }
    QPushButton* moreButton() const { return _more; }
    // Null until the app has had a flow while the card was shown.
    FlowProgressView* progressView() const { return _progress; }

    // The list's style sheet for its cards (set once on the list, not on each card).
    static QString listStyleSheet();

signals:
    void launchRequested(const QString& appId);
    void updateRequested(const QString& appId);
    void uninstallRequested(const QString& appId);
    void menuRequested(const QString& appId, QPushButton* anchor);

private:
    void _showButtons();
    void _describeControls();

    RunningFlows* _flows;
    HomeCardContent _content;
    bool _flowActive = false;
    QLabel* _title;
    QLabel* _version;
    QLabel* _size;
    QLabel* _shortcuts;
    QPushButton* _launch;
    QPushButton* _update;
    QPushButton* _uninstall;
    QPushButton* _more;
    FlowProgressView* _progress = nullptr;
};
