#pragma once

#include "widgets/launcher_dialog.h"

class QLineEdit;
class QPushButton;

// Asks for an API key: a hidden, focused field and "Cancel" / "Login". Clicking outside does
// not close it; Escape cancels and Enter logs in. The key lives only in the field.
class LoginDialog : public LauncherDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);

    // The field's text without leading and trailing white space.
    QString apiKey() const;
    QLineEdit* keyField() const { return _field; }
    QPushButton* loginButton() const { return _login; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    QLineEdit* _field;
    QPushButton* _login;
    QPushButton* _cancel;
};

// The last launch's output, which the launcher does not capture: a fixed text. A click anywhere
// outside the dialog closes it, as does "Close" or Escape.
class LastLaunchLogDialog : public LauncherDialog {
    Q_OBJECT
public:
    explicit LastLaunchLogDialog(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
