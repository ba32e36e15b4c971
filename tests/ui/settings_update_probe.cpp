// A stand-in launcher made of the real Settings screen, for the self-update test: copied into
// an install folder, it reads the state file of the data folder it is given, checks for an
// update at the saved URL, presses "Install update", confirms with Enter, and ends through the
// screen's own exit once the updater has started.
//
//   settings_update_probe version [<file>]
//   settings_update_probe update <baseUrlBeforeLoad>
//
// "version" prints the running version, or writes it into the file when one is given (under wine
// the output of a program that a detached cmd starts does not reach a redirection).
// Exit codes: 0 from the update's hand-over, 2 to 6 when a step did not come, 7 when the
// screen reported a failure (its notice on standard error).

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string>

#include "screens/settings/settings_screen.h"
#include "screens/settings/update_confirmation.h"
#include "services/client_update_service.h"
#include "support/version_answer.h"
#include "theme/launcher_theme.h"

namespace {

constexpr int kStepTimeoutMs = 60000;

int fail(int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    if (QWidget* notice = currentLauncherNotice()) {
        std::fprintf(stderr, "notice: %s\n", notice->accessibleName().toUtf8().constData());
    }
    return code;
}

int update(const QString& baseUrlBeforeLoad) {
    SettingsScreenEnvironment environment;
    environment.baseUrlBeforeLoad = baseUrlBeforeLoad.toStdString();
    SettingsScreen screen(nullptr, environment);
    screen.resize(800, 600);
    screen.show();

    const auto settled = [&] {
        return screen.loadedState() && !screen.isChecking() && screen.currentVersion() != "…";
    };
    if (!QTest::qWaitFor(settled, kStepTimeoutMs)) return fail(2, "the screen did not load");
    screen.checkButton()->click();
    if (!QTest::qWaitFor([&] { return screen.installButton()->isEnabled(); }, kStepTimeoutMs)) {
        return fail(3, "no update offered");
    }
    screen.installButton()->click();
    UpdateConfirmation* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (dialog = screen.findChild<UpdateConfirmation*>()) != nullptr; },
            kStepTimeoutMs)) {
        return fail(4, "no confirmation");
    }
    QTest::keyClick(dialog, Qt::Key_Return);
    if (!screen.isInstalling()) return fail(5, "the confirmation did not start the update");
    // The run ends this process on success; a failure brings the button back.
    if (!QTest::qWaitFor([&] { return !screen.isInstalling(); }, 5 * kStepTimeoutMs)) {
        return fail(6, "the update neither ended the launcher nor failed");
    }
    return fail(7, "the update failed");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (const std::optional<int> answered = answerVersion(args)) return *answered;
    if (args.size() == 3 && args[1] == "update") return update(args[2]);
    std::fprintf(stderr, "usage: %s version [<file>] | update <baseUrlBeforeLoad>\n", argv[0]);
    return 64;
}
