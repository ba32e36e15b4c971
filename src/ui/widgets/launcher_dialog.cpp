/*
 * Stacks a heading, an initially empty content column and a row of answers, and paints the surface
 * and its border itself. Callers fill the content layout and connect the buttons that addAnswer
 * returns, since no button closes the dialog by itself.
 */
#include "widgets/launcher_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

LauncherDialog::LauncherDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setAccessibleName(title);
    // The surface is painted below; the palette gives child widgets the same background.
    QPalette surface = palette();
    surface.setColor(QPalette::Window, launcherDialogSurface());
    setPalette(surface);

    _heading = new QLabel(title, this);
    _heading->setObjectName(QStringLiteral("dialogTitle"));
    // Without this, a title containing markup would be read as rich text.
    _heading->setTextFormat(Qt::PlainText);
    QFont font = _heading->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    _heading->setFont(font);
    _content = new QVBoxLayout;
    _content->setSpacing(8);
    _answers = new QHBoxLayout;
    _answers->setSpacing(8);
    // The stretch comes first and takes the spare width, so answers appended later gather at the
    // right.
    _answers->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(_heading);
    layout->addLayout(_content);
    layout->addLayout(_answers);
    setMinimumWidth(400);
}

QPushButton* LauncherDialog::addAnswer(const QString& text, Answer kind) {
    auto* button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a field
    // could then press one. A caller who wants Enter to answer has to set the default button.
    button->setAutoDefault(false);
    switch (kind) {
        case Answer::Dismiss:
            button->setStyleSheet(launcherTextButtonStyle());
            break;
        case Answer::Confirm:
            button->setStyleSheet(launcherRaisedStyle());
            break;
        case Answer::Destructive:
            button->setStyleSheet(launcherRedOutlinedStyle());
            break;
    }
    _answers->addWidget(button);
    return button;
}

void LauncherDialog::paintEvent(QPaintEvent*) {
    // Square and crisp: a window's corners cannot be rounded without a compositor.
    QPainter painter(this);
    painter.fillRect(rect(), launcherDialogSurface());
    painter.setPen(QPen(launcherDialogBorder(), 1));
    // A one-pixel outline reaches one pixel past the rectangle's width and height. For a width of
    // 400 the rectangle is cut to 399, so the outline runs from column 0 to 399 and stays visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
