#pragma once

#include <QColor>

class QApplication;

// The launcher's shared colours and the dark Fusion theme.
namespace launcher_theme {

inline const QColor kAccent = QColor::fromRgba(0xFFF4D200);
inline const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
inline const QColor kRed = QColor::fromRgba(0xFFF44336);
inline const QColor kBlue = QColor::fromRgba(0xFF2196F3);
inline const QColor kNoticeText = QColor::fromRgba(0xDD000000);
inline const QColor kNoticeShadow = QColor::fromRgba(0x42000000);

// Fusion style with a dark palette, accent-coloured highlights.
void applyDarkTheme(QApplication& app);

}  // namespace launcher_theme
