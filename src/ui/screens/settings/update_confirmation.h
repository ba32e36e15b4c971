#pragma once

#include "widgets/launcher_dialog.h"

class QLabel;
class QPushButton;

// The question asked before the launcher updates itself, titled "Install update": "Update to
// <version>? The launcher will close and restart." with "Cancel" and "Update". Only "Update"
// accepts; Escape, "Cancel" and closing the window answer no. Enter answers with the focused
// button, "Update" at first.
class UpdateConfirmation : public LauncherDialog {
    Q_OBJECT
public:
    UpdateConfirmation(const QString& version, QWidget* parent);

    QString title() const;
    QString message() const;
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* updateButton() const { return _update; }

private:
    QLabel* _message;
    QPushButton* _cancel;
    QPushButton* _update;
};
