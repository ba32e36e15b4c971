/*
 * Checks the look of shared widgets by rendering them into images and reading single pixels. One
 * test compares a raised button before and after it is disabled, the other samples the border and
 * surface of three dialogs. Colours have to match exactly, and the expected ones come from the
 * theme's own constants and functions.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "screens/account_dialogs.h"
#include "screens/settings/update_confirmation.h"
#include "theme/launcher_theme.h"
#include "widgets/launcher_dialog.h"

namespace {

// Looks for at least one pixel of exactly this colour. Blended pixels at the edges of letters do
// not count, and an empty image gives false.
bool hasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) == colour) return true;
        }
    }
    return false;
}

// The shared raised style dims a disabled button: no accent text, another face.
TEST(LauncherLook, TheRaisedStyleHasADisabledLook) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Install update"), &window);
    button->setStyleSheet(launcherRaisedStyle());
    button->resize(button->sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbed before the button is disabled, as the same widget serves for both pictures.
    const QImage enabled = button->grab().toImage();
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    EXPECT_TRUE(hasColour(enabled, launcher_theme::kAccent));
    EXPECT_FALSE(hasColour(disabled, launcher_theme::kAccent));
    // The point lies in the middle column, two pixels below the top edge, so it samples the face
    // above the text.
    EXPECT_NE(enabled.pixel(enabled.width() / 2, 2), disabled.pixel(disabled.width() / 2, 2));
}

// Every dialog has the one look of the theme: its surface inside a thin border, even where no
// window manager draws a frame.
TEST(LauncherLook, DialogsShareTheThemesSurfaceAndBorder) {
    LoginDialog login;
    UpdateConfirmation update(QStringLiteral("1.3.0"), nullptr);
    LastLaunchLogDialog log;
    // The casts give all three pointers one type, which the braced list needs for its element type
    // to be deduced.
    for (LauncherDialog* dialog : {static_cast<LauncherDialog*>(&login),
                                   static_cast<LauncherDialog*>(&update),
                                   static_cast<LauncherDialog*>(&log)}) {
        // Adds the dialog's title to any failure in the loop, as the checks are the same for all
        // three.
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const QImage face = dialog->grab().toImage();
        // The border is sampled at the left edge and in the top right corner, the surface four
        // pixels in from the bottom left, which is clear of a thin border.
        EXPECT_EQ(QColor(face.pixel(0, face.height() / 2)), launcherDialogBorder());
        EXPECT_EQ(QColor(face.pixel(face.width() - 1, 0)), launcherDialogBorder());
        EXPECT_EQ(QColor(face.pixel(4, face.height() - 4)), launcherDialogSurface());
        EXPECT_EQ(dialog->heading()->text(), dialog->windowTitle());
        dialog->hide();
    }
}

}  // namespace
