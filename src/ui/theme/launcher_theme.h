#pragma once

#include <QColor>
#include <QString>

#include <chrono>
#include <optional>

class QApplication;
class QWidget;

// The launcher's shared colours, button styles, card frame and its one transient notice.
namespace launcher_theme {

inline const QColor kAccent = QColor::fromRgba(0xFFF4D200);
inline const QColor kGreen = QColor::fromRgba(0xFF388E3C);
inline const QColor kRed = QColor::fromRgba(0xFFF44336);
inline const QColor kBlue = QColor::fromRgba(0xFF2196F3);
inline const QColor kNoticeText = QColor::fromRgba(0xDD000000);
inline const QColor kNoticeShadow = QColor::fromRgba(0x42000000);

// Fusion style with a dark palette, accent-coloured highlights.
void applyDarkTheme(QApplication& app);

}  // namespace launcher_theme

// Style sheet fragments. Each style is a whole sheet for one QPushButton (set it with
// setStyleSheet on the button); the card decoration is a sheet for a QFrame.
// The rounded outline of every launcher button: corner radius 20 (at the buttons' height of
// 36 that gives fully rounded ends).
QString launcherButtonShape();
QString launcherBlueInstallStyle();
QString launcherRedOutlinedStyle();
QString launcherGreenOutlinedStyle();
// A raised button of the theme with the launcher's shape (the Home screen's Update).
QString launcherRaisedStyle();
QString launcherCardDecoration();
// A flat text button in the accent colour: the dismissing answer of a dialog ("Cancel").
QString launcherTextButtonStyle();
// The surface and border of every dialog.
QColor launcherDialogSurface();
QColor launcherDialogBorder();
// The card decoration as a sheet for the frames matching `selector`, with its focus look.
QString launcherCardSheet(const QString& selector);

class QLabel;
class QProgressBar;
// A thin progress bar filled with `colour`, as flows and the launcher's update show it.
QProgressBar* makeLauncherProgressBar(const QColor& colour, QWidget* parent);
// Secondary text (figures, sizes) in a dimmer colour than the body text.
void dimLauncherText(QLabel* label);

// Shows `message` as the window's one notice: a pill along the bottom of the window that holds
// `context`, above everything else, for 3.5 s, replacing at once any notice shown before (in
// any window of the process). Without a background it is accent yellow; callers pass red for
// failures. Screen readers are told of it as an alert.
void showLauncherSnackBar(QWidget* context, const QString& message,
                          std::optional<QColor> backgroundColor = std::nullopt);

// The notice now shown, or null: for tests and screen readers. Its text is the whole message,
// its "noticeBackground" property the colour it is filled with.
QWidget* currentLauncherNotice();
// How long a notice stays; tests shorten it rather than sleep 3.5 s.
void setLauncherNoticeDuration(std::chrono::milliseconds duration);
std::chrono::milliseconds launcherNoticeDuration();
