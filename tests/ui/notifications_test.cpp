/*
 * Checks when the launcher shows desktop notifications and what they say. NotificationGate decides
 * from the window's state and the setting; FlowNotifier listens to the end of flows and to new
 * updates, asks the gate, and emits `notify` with title, message and failure flag. The tests emit
 * the signals of RunningFlows and UpdateChecker themselves, so no real flow or check runs.
 * arrange() must put the window in its state before a signal is emitted or the gate is asked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "desktop/flow_notifier.h"
#include "desktop/notification_gate.h"
#include "flows/running_flows.h"
#include "flows/update_checker.h"

namespace {

enum class Window { Active, OtherWindowActive, Minimised, Hidden };

// Puts `window` in the given state, with `other` as the window the user went to.
void arrange(QWidget& window, QWidget& other, Window state) {
    // Each state starts from a shown and active window, so that minimising, hiding or leaving it
    // is a real change from the foreground.
    window.showNormal();
    window.activateWindow();
    // A failed ASSERT returns from this function only. The calling test is marked as failed but
    // still runs on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    switch (state) {
        case Window::Active:
            break;
        case Window::OtherWindowActive:
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            break;
        case Window::Minimised:
            window.showMinimized();
            break;
        case Window::Hidden:
            window.hide();
            break;
    }
}

struct GateCase {
    const char* name;
    Window window;
    bool enabled;
    bool allows;
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, AllowsOnlyWhileTheWindowIsInTheBackgroundAndTheSettingIsOn) {
    QWidget window;
    QWidget other;
    arrange(window, other, GetParam().window);
    NotificationGate gate(&window);
    gate.setEnabled(GetParam().enabled);
    EXPECT_EQ(gate.allows(), GetParam().allows);
}

// Both conditions are needed: an active window is refused with the setting on, and a hidden one is
// refused with the setting off. The setting is passed explicitly in each case, so the gate's
// default plays no part.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gate,
    ::testing::Values(GateCase{"Active", Window::Active, true, false},
                      GateCase{"OtherWindowActive", Window::OtherWindowActive, true, true},
                      GateCase{"Minimised", Window::Minimised, true, true},
                      GateCase{"HiddenInTheTray", Window::Hidden, true, true},
                      GateCase{"HiddenButTurnedOff", Window::Hidden, false, false},
                      GateCase{"ActiveAndTurnedOff", Window::Active, false, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// An empty `error` stands for a flow that succeeded; a text makes it a failure and becomes the
// notification's message. The app's name and version are fixed, as the expected titles and
// messages quote them.
FlowRecord record(FlowKind kind, const QString& error = {}) {
    FlowRecord flow;
    flow.kind = kind;
    flow.appId = QStringLiteral("hello-shell");
    flow.appName = QStringLiteral("Hello Shell");
    flow.app.id = "hello-shell";
    flow.app.latest.version = "1.3.0";
    flow.error = error;
    return flow;
}

struct Told {
    QString title;
    QString message;
    bool failure;
};

class NotifierTest : public ::testing::Test {
protected:
    NotifierTest() : checker(&flows), gate(&window), notifier(&flows, &checker, &gate) {
        QObject::connect(&notifier, &FlowNotifier::notify,
                         [this](const QString& title, const QString& message, bool failure) {
                             told.push_back({title, message, failure});
                         });
    }

    // The order matters: the checker takes the flows, and the notifier takes flows, checker and
    // gate. Destruction runs the other way round, so the notifier goes before the objects it was
    // given.
    RunningFlows flows;
    UpdateChecker checker;
    QWidget window;
    QWidget other;
    NotificationGate gate;
    FlowNotifier notifier;
    std::vector<Told> told;
};

TEST_F(NotifierTest, TellsOfInstallsAndUpdatesThatEndWhileTheWindowIsInTheBackground) {
    arrange(window, other, Window::OtherWindowActive);
    // The second argument tells whether the flow was canceled. With false in all four, only the
    // error in the record separates success from failure.
    emit flows.ended(record(FlowKind::Install), false);
    emit flows.ended(record(FlowKind::Update), false);
    emit flows.ended(record(FlowKind::Install, QStringLiteral("Download failed: 404")), false);
    emit flows.ended(record(FlowKind::Update, QStringLiteral("Close Hello Shell and try again")),
                     false);
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0].title, QStringLiteral("Installed: Hello Shell"));
    EXPECT_EQ(told[0].message, QStringLiteral("Version 1.3.0"));
    EXPECT_FALSE(told[0].failure);
    EXPECT_EQ(told[1].title, QStringLiteral("Updated: Hello Shell"));
    EXPECT_EQ(told[1].message, QStringLiteral("Now at version 1.3.0"));
    EXPECT_EQ(told[2].title, QStringLiteral("Install failed: Hello Shell"));
    EXPECT_EQ(told[2].message, QStringLiteral("Download failed: 404"));
    EXPECT_TRUE(told[2].failure);
    EXPECT_EQ(told[3].title, QStringLiteral("Update failed: Hello Shell"));
    EXPECT_TRUE(told[3].failure);
}

TEST_F(NotifierTest, SaysNothingWhileTheUserLooksAtTheWindow) {
    arrange(window, other, Window::Active);
    emit flows.ended(record(FlowKind::Install), false);
    emit flows.ended(record(FlowKind::Update, QStringLiteral("x")), false);
    emit checker.newUpdatesFound({QStringLiteral("Hello Shell")});
    EXPECT_TRUE(told.empty());
}

TEST_F(NotifierTest, SaysNothingOfCanceledFlowsNorOfTheUsersOwnClicks) {
    arrange(window, other, Window::Hidden);
    // This install has no error and would be announced if it were not marked as canceled. The
    // three below end normally and stay silent because of their kind.
    emit flows.ended(record(FlowKind::Install), true);
    emit flows.ended(record(FlowKind::Uninstall), false);
    emit flows.ended(record(FlowKind::Move), false);
    emit flows.ended(record(FlowKind::Rollback), false);
    EXPECT_TRUE(told.empty());
}

TEST_F(NotifierTest, TellsOfNewUpdatesUnlessTurnedOff) {
    arrange(window, other, Window::Minimised);
    emit checker.newUpdatesFound({QStringLiteral("Hello Shell")});
    emit checker.newUpdatesFound(
        {QStringLiteral("Hello Shell"), QStringLiteral("Tool"), QStringLiteral("Grüße")});
    // The window stays minimised, so the setting alone silences the third signal, and two entries
    // are left.
    gate.setEnabled(false);
    emit checker.newUpdatesFound({QStringLiteral("Other")});
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].title, QStringLiteral("1 update available"));
    EXPECT_EQ(told[0].message, QStringLiteral("Hello Shell"));
    EXPECT_EQ(told[1].title, QStringLiteral("3 updates available"));
    EXPECT_EQ(told[1].message, QStringLiteral("Hello Shell, Tool, Grüße"));
}

}  // namespace
