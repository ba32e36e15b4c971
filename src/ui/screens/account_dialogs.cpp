#include "screens/account_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

namespace {

QString lastLaunchText() {
    return QCoreApplication::translate(
        "LastLaunchLogDialog", "(No launch output yet. Run in debug mode and launch an app.)");
}

}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : LauncherDialog(tr("Login with API key"), parent) {
    auto* label = new QLabel(tr("API key"), this);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(tr("Enter your API key"));
    _field->setEchoMode(QLineEdit::Password);
    // Each typed character shows as a bullet, whatever the style's own mask.
    _field->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226;"
                       " padding: 6px; }"));
    _field->setAccessibleName(tr("API key"));
    _field->setMinimumWidth(320);
    label->setBuddy(_field);
    content()->addWidget(label);
    content()->addWidget(_field);

    // "Cancel" then "Login", in this order on every platform.
    _cancel = addAnswer(tr("Cancel"), Answer::Dismiss);
    _login = addAnswer(tr("Login"), Answer::Confirm);
    _login->setDefault(true);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_login, &QPushButton::clicked, this, &QDialog::accept);
    // A modal dialog: clicks outside it do not reach the window, and do not close it.
    setModal(true);
    _field->setFocus();
}

QString LoginDialog::apiKey() const { return _field->text().trimmed(); }

LastLaunchLogDialog::LastLaunchLogDialog(QWidget* parent)
    : LauncherDialog(tr("Last launch log"), parent) {
    auto* text = new QPlainTextEdit(lastLaunchText(), this);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(tr("Last launch log"));
    content()->addWidget(text);
    QPushButton* close = addAnswer(tr("Close"), Answer::Dismiss);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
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
