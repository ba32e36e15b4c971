#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The launcher's one dialog look: a raised surface with a thin border (it
// stands out from the window behind it even where no window manager draws a frame), the title
// repeated inside as a heading, the content, and the answers at the bottom right.
class LauncherDialog : public QDialog {
    Q_OBJECT
public:
    enum class Answer {
        Dismiss,      // flat accent text: "Cancel", "Close"
        Confirm,      // raised: "Login", "Update"
        Destructive,  // red outline: "Uninstall"
    };

    LauncherDialog(const QString& title, QWidget* parent);

    QLabel* heading() const { return _heading; }
    // Where the dialog's own content goes, between the heading and the answers.
    QVBoxLayout* content() const { return _content; }
    // Adds an answer after the ones added before (left to right).
    QPushButton* addAnswer(const QString& text, Answer kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _heading;
    QVBoxLayout* _content;
    QHBoxLayout* _answers;
};
