#include "screens/account_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kLastLaunchText =
    QStringLiteral("(No launch output yet. Run in debug mode and launch an app.)");

}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login with API key"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);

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

    auto* buttons = new QDialogButtonBox(this);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setFlat(true);
    _cancel->setAutoDefault(false);
    _login = new QPushButton(QStringLiteral("Login"), this);
    _login->setDefault(true);
    buttons->addButton(_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(_login, QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // A modal dialog: clicks outside it do not reach the window, and do not close it.
    setModal(true);
    _field->setFocus();
}

QString LoginDialog::apiKey() const { return _field->text().trimmed(); }

LastLaunchLogDialog::LastLaunchLogDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Last launch log"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(kLastLaunchText, this);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(QStringLiteral("Last launch log"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    auto* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setFlat(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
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
