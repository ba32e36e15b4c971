#include "theme/launcher_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QStyleFactory>
#include <QTimer>

namespace launcher_theme {

void applyDarkTheme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    const QColor window(0x1E, 0x1E, 0x22);
    const QColor base(0x26, 0x26, 0x2B);
    const QColor text(0xEE, 0xEE, 0xEE);
    const QColor disabledText(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2D, 0x2D, 0x33));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, kRed);
    palette.setColor(QPalette::Link, kAccent);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, kNoticeText);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    // Disabled menu entries are drawn "etched": a copy in the light colour one pixel off, which
    // on a dark menu reads as blurred text. No such copy.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    app.setPalette(palette);
}

}  // namespace launcher_theme

using namespace launcher_theme;

namespace {

// Writes the alpha first, as #AARRGGBB, which Qt style sheets read; plain name() would drop it and
// make the tints opaque.
QString argb(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Keyboard users must see where the focus is: a white ring inside the shape.
QString focusRing(const QString& selector) {
    // The ring is the only focus mark: no second box drawn by the style inside it.
    // One pixel thicker than the outline, one pixel less padding: the button keeps its size.
    return QStringLiteral(
               "%1 { outline: none; } %1:focus { border: 2px solid #FFFFFF; padding: 0px 19px; }")
        .arg(selector);
}

// Hover and pressed tint the background with the outline's own colour, at alpha 0x22 (34 of 255,
// about 13 %) and 0x44 (about 27 %). The focus ring is appended last so that its border wins over
// the base rule.
QString outlinedStyle(const QColor& colour) {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent;"
               " border: 1px solid %1; %2 }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:pressed { background: %4; }"
               "QPushButton:disabled { color: #808080; border-color: #808080; }")
               .arg(colour.name(), launcherButtonShape(),
                    argb(QColor(colour.red(), colour.green(), colour.blue(), 0x22)),
                    argb(QColor(colour.red(), colour.green(), colour.blue(), 0x44))) +
           focusRing(QStringLiteral("QPushButton"));
}

}  // namespace

// Bare declarations without a selector, to be put inside a rule. The numbers count on a 1 px
// border: 34 + 2 * 1 = 36 px high, half of which is the radius of 18. focusRing derives its 19 px
// from the padding of 20 here, so change them together.
QString launcherButtonShape() {
    // A radius of 20 on a 36 px button is drawn with fully round ends; Qt's style sheets drop
    // a radius above half the height instead of fitting it, so it is given as that half.
    return QStringLiteral(
        "border-radius: 18px; min-height: 34px; max-height: 34px;"
        " padding: 0px 20px;");
}

// Only the resting fill follows kBlue; the hover, pressed and disabled shades are fixed and need
// changing along with it.
QString launcherBlueInstallStyle() {
    return QStringLiteral(
               "QPushButton { color: #FFFFFF; background: %1; border: 1px solid %1;"
               " %2 }"
               "QPushButton:hover { background: #42A5F5; border-color: #42A5F5; }"
               "QPushButton:pressed { background: #1976D2; border-color: #1976D2; }"
               "QPushButton:disabled { background: #455A64; border-color: #455A64; }")
               .arg(kBlue.name(), launcherButtonShape()) +
           focusRing(QStringLiteral("QPushButton"));
}

QString launcherRedOutlinedStyle() { return outlinedStyle(kRed); }

QString launcherGreenOutlinedStyle() { return outlinedStyle(kGreen); }

// The border has the fill's colour at rest: it stays unseen but keeps the 1 px that
// launcherButtonShape counts on.
QString launcherRaisedStyle() {
    return QStringLiteral(
               "QPushButton { color: %1; background: #3A3A42; border: 1px solid #3A3A42;"
               " %2 }"
               "QPushButton:hover { background: #46464F; }"
               "QPushButton:pressed { background: #2E2E35; }"
               "QPushButton:disabled { color: #808080; background: #2E2E35;"
               " border-color: #2E2E35; }")
               .arg(kAccent.name(), launcherButtonShape()) +
           focusRing(QStringLiteral("QPushButton"));
}

// Declarations only. Set on a widget without a selector they would also reach its children;
// launcherCardSheet adds the selector.
QString launcherCardDecoration() {
    return QStringLiteral("border: 1px solid %1; border-radius: 12px; background: transparent;")
        .arg(kAccent.name());
}

// The transparent border holds the place of the 1 px outline, so this button measures the same as
// the outlined ones.
QString launcherTextButtonStyle() {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 1px solid transparent;"
               " %2 }"
               "QPushButton:hover { background: #22F4D200; }"
               "QPushButton:pressed { background: #44F4D200; }"
               "QPushButton:disabled { color: #808080; }")
               .arg(kAccent.name(), launcherButtonShape()) +
           focusRing(QStringLiteral("QPushButton"));
}

QColor launcherDialogSurface() { return QColor(0x2A, 0x2A, 0x31); }

QColor launcherDialogBorder() { return QColor(0x55, 0x55, 0x60); }

// The selector should match the card alone, for instance by object name, or matching widgets
// inside it get a frame too.
QString launcherCardSheet(const QString& selector) {
    // A card holds the focus itself only when its focused control went away (an install that
    // ended): its frame turns white, the same width, so nothing moves.
    return QStringLiteral("%1 { %2 } %1:focus { border-color: #FFFFFF; }")
        .arg(selector, launcherCardDecoration());
}

// The radius of 3 is half the fixed height of 6, which rounds the ends fully. The range stays at
// Qt's default of 0 to 100 until the caller sets another.
QProgressBar* makeLauncherProgressBar(const QColor& colour, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: #3A3A42; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(colour.name()));
    return bar;
}

// Changes a copy of the label's own palette, so its other colours stay as they were.
void dimLauncherText(QLabel* label) {
    QPalette dim = label->palette();
    dim.setColor(QPalette::WindowText, QColor(0xB0, 0xB0, 0xB8));
    label->setPalette(dim);
}

namespace {

constexpr int kNoticeMargin = 16;
constexpr int kNoticeHeight = 30;
constexpr int kNoticePadding = 12;

// The notice: a pill drawn by hand (a style sheet cannot elide text), kept along the bottom of
// its window as the window resizes. Its accessible name is the whole message, however it is
// elided on screen.
class LauncherNotice : public QLabel {
public:
    LauncherNotice(QWidget* window, const QString& message, const QColor& background)
        : QLabel(message, window), _background(background) {
        setObjectName(QStringLiteral("launcherNotice"));
        setAccessibleName(message);
        // The class is local to this file; the property lets other code read the colour through a
        // plain QWidget.
        setProperty("noticeBackground", background);
        setWordWrap(false);
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        setFont(font);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(kNoticeShadow);
        shadow->setOffset(0, 2);
        shadow->setBlurRadius(8);
        setGraphicsEffect(shadow);
        // No layout manages the notice, so it watches its window to follow the size.
        window->installEventFilter(this);
        place();
    }

    QColor background() const { return _background; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        // A child added later would be stacked above the notice and could cover it.
        if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
        // The window must still handle its own events, so nothing is filtered out.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_background);
        const qreal radius = height() / 2.0;  // 999 clamps to a full half-circle
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(kNoticeText);
        const QRect textArea = rect().adjusted(kNoticePadding, 0, -kNoticePadding, 0);
        // Only the painted copy is shortened; text() keeps the whole message.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width());
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    // In a 400 x 600 window the notice sits at x 16, y 600 - 16 - 30 = 554, and is 400 - 32 = 368
    // wide. Below 32 px the width stops at 0 instead of going negative.
    void place() {
        const QWidget* window = parentWidget();
        setGeometry(kNoticeMargin, window->height() - kNoticeMargin - kNoticeHeight,
                    std::max(0, window->width() - 2 * kNoticeMargin), kNoticeHeight);
        raise();
    }

    QColor _background;
};

// The one notice of the process and its timer.
struct NoticeState {
    // Both pointers turn null by themselves when the window is destroyed and takes the notice and
    // its timer along.
    QPointer<LauncherNotice> current;
    QPointer<QTimer> timer;
    std::chrono::milliseconds duration{3500};
};

NoticeState& noticeState() {
    static NoticeState state;
    return state;
}

// Safe to call with nothing shown. The notice is hidden at once because deleteLater waits for the
// event loop, and deletion has to wait since this can run inside the timer's own timeout. Clearing
// the pointers right away keeps a dying notice from being reported as current.
void removeCurrent() {
    NoticeState& state = noticeState();
    if (state.timer) {
        state.timer->stop();
        state.timer->deleteLater();
    }
    if (state.current) {
        state.current->hide();
        state.current->deleteLater();
    }
    state.current = nullptr;
    state.timer = nullptr;
}

}  // namespace

void showLauncherSnackBar(QWidget* context, const QString& message,
                          std::optional<QColor> backgroundColor) {
    // Runs before the null check, so a call without a context still takes down the notice on
    // screen.
    removeCurrent();
    if (!context) return;
    QWidget* window = context->window();
    NoticeState& state = noticeState();
    auto* notice = new LauncherNotice(window, message, backgroundColor.value_or(kAccent));
    notice->show();
    notice->raise();
    state.current = notice;

    // A child of the notice, so it cannot outlive it.
    auto* timer = new QTimer(notice);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a notice stays its full time.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, notice, [notice] {
        // A timeout that belongs to an earlier notice must not remove its successor.
        if (noticeState().current == notice) removeCurrent();
    });
    timer->start(state.duration);
    state.timer = timer;

    // Announces the notice to screen readers, which get the full message from its accessible name.
    QAccessibleEvent alert(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Null when no notice is up. The window owns the widget, so don't hold on to the pointer.
QWidget* currentLauncherNotice() { return noticeState().current; }

// Takes effect from the next notice; a timer already running keeps its time.
void setLauncherNoticeDuration(std::chrono::milliseconds duration) {
    noticeState().duration = duration;
}

std::chrono::milliseconds launcherNoticeDuration() { return noticeState().duration; }
