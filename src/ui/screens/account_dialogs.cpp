#include "screens/account_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

namespace {

const QString kLastLaunchText =
    QStringLiteral("(No launch output yet. Run in debug mode and launch an app.)");

// The dialogs' look: a raised surface, and the title repeated inside, where a window manager
// that draws no title bar (or a screen reader reading the content) still shows it.
void decorate(QDialog* dialog, QVBoxLayout* layout) {
    dialog->setAccessibleName(dialog->windowTitle());
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x31));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
    auto* title = new QLabel(dialog->windowTitle(), dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    layout->addSpacing(8);
}

QPushButton* flatButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: transparent; border: 1px solid transparent;"
            " border-radius: 18px; padding: 8px 16px; font-weight: 600; }"
            "QPushButton:hover { background: #3A3A42; }"
            "QPushButton:focus { border-color: #FFFFFF; }")
            .arg(launcher_theme::kAccent.name()));
    return button;
}

}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login with API key"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    decorate(this, layout);

    auto* label = new QLabel(QStringLiteral("API key"), this);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("Enter your API key"));
    _field->setEchoMode(QLineEdit::Password);
    // Each typed character shows as a bullet, whatever the style's own mask.
    _field->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226;"
                       " padding: 6px; }"));
    _field->setAccessibleName(QStringLiteral("API key"));
    _field->setMinimumWidth(320);
    label->setBuddy(_field);
    layout->addWidget(label);
    layout->addWidget(_field);

    // "Cancel" then "Login", in this order on every platform.
    _cancel = flatButton(QStringLiteral("Cancel"), this);
    _login = new QPushButton(QStringLiteral("Login"), this);
    _login->setDefault(true);
    _login->setStyleSheet(launcherRaisedStyle());
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_login, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_cancel);
    buttons->addWidget(_login);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // A modal dialog: clicks outside it do not reach the window, and do not close it.
    setModal(true);
    _field->setFocus();
}

QString LoginDialog::apiKey() const { return _field->text().trimmed(); }

LastLaunchLogDialog::LastLaunchLogDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Last launch log"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    decorate(this, layout);
    auto* text = new QPlainTextEdit(kLastLaunchText, this);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(QStringLiteral("Last launch log"));
    layout->addWidget(text);
    auto* close = flatButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(480, 260);
    // Not modal, so that a click on the window reaches the filter below and closes the dialog.
    setModal(false);
    qApp->installEventFilter(this);
}

bool LastLaunchLogDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !isVisible()) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() == this) return false;
    // A press in another window of the launcher: the dialog's barrier takes it and closes.
    reject();
    return true;
}
