#include "screens/home/home_app_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

namespace {

// A button's whole sheet narrowed to the buttons of one object name.
QString forButton(const QString& sheet, const QString& objectName) {
    QString scoped = sheet;
    // Every occurrence is replaced, so a selector such as QPushButton:hover would become
    // QPushButton#name:hover and keep its state.
    return scoped.replace(QStringLiteral("QPushButton"),
                          QStringLiteral("QPushButton#") + objectName);
}

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // HomeCardList walks with Tab to controls whose policy includes Tab focus; setting it here
    // does not leave that to the platform's default.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

}  // namespace

QString HomeAppCard::listStyleSheet() {
    return launcherCardSheet(QStringLiteral("QFrame#appCard")) +
           QStringLiteral(
               "QLabel#cardTitle { font-size: 16px; font-weight: 600; }"
               "QLabel#cardSize, QLabel#cardShortcuts { color: #B0B0B8; }") +
           forButton(launcherGreenOutlinedStyle(), QStringLiteral("launchButton")) +
           forButton(launcherRaisedStyle(), QStringLiteral("updateButton")) +
           forButton(launcherRedOutlinedStyle(), QStringLiteral("uninstallButton")) +
           forButton(launcherRaisedStyle(), QStringLiteral("moreButton")) +
           QStringLiteral(
               "QPushButton#moreButton { padding: 0px; min-width: 38px;"
               " max-width: 38px; color: #EEEEEE; }"
               // The focus ring's padding is for buttons with words: it would leave the glyph
               // no room.
               "QPushButton#moreButton:focus { padding: 0px; }");
}

HomeAppCard::HomeAppCard(RunningFlows* flows, QWidget* parent)
    : AppCardFrame(parent), _flows(flows) {
    setObjectName(QStringLiteral("appCard"));
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("cardTitle"));
    _title->setTextFormat(Qt::PlainText);
    _version = new QLabel(this);
    _version->setTextFormat(Qt::PlainText);
    _size = new QLabel(QStringLiteral("…"), this);
    _size->setObjectName(QStringLiteral("cardSize"));
    _size->setTextFormat(Qt::PlainText);
    _shortcuts = new QLabel(this);
    _shortcuts->setObjectName(QStringLiteral("cardShortcuts"));
    _shortcuts->setTextFormat(Qt::PlainText);
    _shortcuts->hide();

    _launch = makeButton(tr("Launch"), QStringLiteral("launchButton"), this);
    _update = makeButton(tr("Update"), QStringLiteral("updateButton"), this);
    _uninstall = makeButton(tr("Uninstall"), QStringLiteral("uninstallButton"), this);
    // The card's further actions; a glyph, so its name and tooltip say what it is.
    _more = makeButton(QStringLiteral("⋯"), QStringLiteral("moreButton"), this);
    _more->setToolTip(tr("More actions"));
    _more->setAccessibleName(tr("More actions"));
    _update->hide();

    connect(_launch, &QPushButton::clicked, this, [this] { emit launchRequested(_content.appId); });
    connect(_update, &QPushButton::clicked, this, [this] { emit updateRequested(_content.appId); });
    connect(_uninstall, &QPushButton::clicked, this,
            [this] { emit uninstallRequested(_content.appId); });
    connect(_more, &QPushButton::clicked, this,
            [this] { emit menuRequested(_content.appId, _more); });

    auto* details = new QHBoxLayout;
    details->setSpacing(12);
    details->addWidget(_version);
    details->addWidget(_size);
    details->addWidget(_shortcuts);
    details->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(_title);
    text->addLayout(details);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addLayout(text, 1);
    row->addWidget(_launch);
    row->addWidget(_update);
    row->addWidget(_uninstall);
    row->addWidget(_more);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(row);
    setFocusCandidates({_update, _launch});
}

void HomeAppCard::setContent(const HomeCardContent& content) {
    if (content == _content) return;
    const bool sameApp = content.appId == _content.appId;
    _content = content;
    _title->setText(content.title);
    _version->setText(content.version);
    _shortcuts->setText(content.shortcuts);
    _shortcuts->setVisible(!content.shortcuts.isEmpty());
    _describeControls();
    if (!sameApp && _progress) {
        delete _progress;
        _progress = nullptr;
    }
    _showButtons();
    if (!sameApp) refreshFlow();
}

void HomeAppCard::setSizeOnDisk(bool measured, std::optional<std::int64_t> bytes) {
    QString text;
    if (!measured) {
        text = tr("… on disk");
    } else if (!bytes) {
        text = tr("Folder missing");
    } else {
        text = formatBytes(*bytes) + tr(" on disk");
    }
    if (_size->text() != text) _size->setText(text);
}

void HomeAppCard::refreshFlow() {
    // A paused download of the app shows here too, with its Resume.
    const bool active = _flows->showsProgress(_content.appId);
    if (active && !_progress) {
        // Made only when needed: most cards never show progress.
        _progress = new FlowProgressView(_flows, _content.appId, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(_progress);
        setFocusCandidates({_progress->cancelButton(), _progress->pauseButton(), _update, _launch});
    }
    // A keyboard user keeps a place on the card when the button they pressed goes away. The
    // window's focus, not the application's: a confirmation dialog may be the active window.
    const bool hadFocus = holdsFocus();
    if (_progress) _progress->setVisible(active);
    if (active == _flowActive) return;
    _flowActive = active;
    _showButtons();
    if (!hadFocus) return;
    const QWidget* focused = window()->focusWidget();
    if (focused && focused != this && focused->isVisible() && focused->isEnabled()) return;
    keepFocusOnCard();
}
void HomeAppCard::_showButtons() {
    // While the app's flow runs, its progress and cancel take the place of Update and
    // Uninstall; Launch stays.
    _update->setVisible(_content.updateAvailable && !_flowActive);
    _uninstall->setVisible(!_flowActive);
}

void HomeAppCard::_describeControls() {
    // Every control names its app, so a screen reader never leaves the user guessing which
    // app a button acts on; the card itself is a group named after the app.
    const QString& title = _content.title;
    setAccessibleName(title);
    _launch->setAccessibleDescription(title);
    _uninstall->setAccessibleDescription(title);
    _more->setAccessibleDescription(title);
    _update->setAccessibleDescription(
        _content.latestVersion.isEmpty()
            ? title
            : tr("Update to %1 (%2)").arg(_content.latestVersion, title));
}
