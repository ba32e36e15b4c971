#include "screens/update_confirmation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

namespace {

// The dialog's answers: flat accent text, as the theme's text buttons.
QString answerStyle() {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 2px solid transparent;"
               " border-radius: 12px; padding: 8px 16px; }"
               "QPushButton:hover { background: #22F4D200; }"
               "QPushButton:pressed { background: #44F4D200; }"
               "QPushButton:focus { border-color: #FFFFFF; }")
        .arg(launcher_theme::kAccent.name());
}

}  // namespace

UpdateConfirmation::UpdateConfirmation(const QString& version, QWidget* parent) : QDialog(parent) {
    const QString title = QStringLiteral("Install update");
    setWindowTitle(title);
    _title = new QLabel(title, this);
    _title->setTextFormat(Qt::PlainText);
    QFont font = _title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    _title->setFont(font);
    // The version comes from the server: shown as text, never as markup.
    _message = new QLabel(QStringLiteral("Update to ") + version +
                              QStringLiteral("? The launcher will close and restart."),
                          this);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);

    // The answers in this order on every platform, at the right.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _update = new QPushButton(QStringLiteral("Update"), this);
    for (QPushButton* button : {_cancel, _update}) {
        button->setStyleSheet(answerStyle());
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    _update->setDefault(true);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_update, &QPushButton::clicked, this, &QDialog::accept);

    // A surface a little lighter than the window, so the dialog stands out without a frame.
    QPalette surface = palette();
    surface.setColor(QPalette::Window, surface.color(QPalette::Window).lighter(135));
    setPalette(surface);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(_title);
    layout->addWidget(_message);
    layout->addLayout(buttons);
    setMinimumWidth(440);
    _update->setFocus();
}

QString UpdateConfirmation::title() const { return _title->text(); }

QString UpdateConfirmation::message() const { return _message->text(); }
