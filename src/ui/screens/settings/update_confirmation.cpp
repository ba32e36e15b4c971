#include "screens/settings/update_confirmation.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateConfirmation::UpdateConfirmation(const QString& version, QWidget* parent)
    : LauncherDialog(tr("Install update"), parent) {
    // The version comes from the server: shown as text, never as markup.
    _message =
        new QLabel(tr("Update to %1? The launcher will close and restart.").arg(version), this);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    content()->addWidget(_message);

    // The answers in this order on every platform, at the right.
    _cancel = addAnswer(tr("Cancel"), Answer::Dismiss);
    _update = addAnswer(tr("Update"), Answer::Confirm);
    _update->setDefault(true);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_update, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(440);
    _update->setFocus();
}

QString UpdateConfirmation::title() const { return heading()->text(); }

QString UpdateConfirmation::message() const { return _message->text(); }
