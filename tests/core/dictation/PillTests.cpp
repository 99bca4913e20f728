/*
 * Checks the dictation pill: the arithmetic of pillOrigin, the rolling level history of PillModel,
 * and PillController, which places, fades and hides a panel through fakes. All controller tests
 * share one virtual clock, so timed hides, the 120 ms fade-in and the 180 ms fade-out happen only
 * when a test advances that clock. The panel fake records each placement and each alpha animation
 * as text, so the tests can count how often the pill moved or faded. At each show the controller
 * reads the stored hotkey, the workspace's reduce-motion setting and the platform terms into the
 * model.
 */
#include "core/dictation/Pill.h"
#include "core/foundation/Config.h"
#include "fakes/FakePanelWindow.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using Phase = PillModel::Phase;

// Worked for the second case: x = 1440 + (1920 − 340) / 2 = 2230 and y = 0 + 1080 − 28 − 64 = 988.
// The third case shows the same formula holds when a screen has a negative y.
TEST(PillOrigin, CentresThePanelWithItsBottom28PointsAboveTheVisibleBottom) {
    struct Case {
        const char* name;
        QRect visibleFrame;
        QPoint origin;
    };
    const Case cases[] = {
        // A 1440 × 900 screen with a 25-point top bar and a 50-point bottom panel:
        // the panel's bottom edge is at 850 − 28 = 822, its top at 822 − 64 = 758.
        {"primary", QRect(0, 25, 1440, 825), QPoint(550, 758)},
        {"right of the primary", QRect(1440, 0, 1920, 1080), QPoint(2230, 988)},
        {"above the primary (negative y)", QRect(0, -1200, 1920, 1200), QPoint(790, -92)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is 340 × 64 and the gap is 28, the same values the controller tests expect from
        // the panel.
        EXPECT_EQ(pillOrigin(c.visibleFrame, QSize(340, 64), 28), c.origin);
    }
}

// A new model holds 22 zero levels and the processing phase. Pushing 0.01 to 0.25 drops the first
// three values, so the history runs from 0.04 to 0.25. levelsChanged fires once for each push,
// even after the history is full.
TEST(PillModelTest, KeepsTheLast22LevelsOldestFirst) {
    PillModel model;
    EXPECT_EQ(model.levels(), QList<qreal>(22, 0.0));
    EXPECT_EQ(model.phase(), Phase::processing());
    int changed = 0;
    QObject::connect(&model, &PillModel::levelsChanged, [&changed] { ++changed; });
    for (int i = 1; i <= 25; ++i) model.push(i / 100.0);
    ASSERT_EQ(model.levels().size(), 22);
    EXPECT_DOUBLE_EQ(model.levels().front(), 0.04);
    EXPECT_DOUBLE_EQ(model.levels().back(), 0.25);
    EXPECT_EQ(changed, 25);
}

class PillControllerTest : public ::testing::Test {
protected:
    // The second rect is the visible frame the origin is computed from: 1040 − 28 − 64 = 948, and
    // 1440 + (1920 − 340) / 2 = 2230.
    PillControllerTest() { screens.list.push_back({QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)}); }

    fakes::VirtualClock clock;
    fakes::FakePanelWindow panel{clock};
    fakes::FakeScreens screens;
    fakes::FakeWorkspace workspace;
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    // The same clock drives the panel's animations and the controller's delayed hides, so
    // advancing it runs both.
    PillController pill{{panel, screens, workspace, preferences, terms, clock}};
};

TEST_F(PillControllerTest, AppearsOnThePointersScreenAndStaysPutWhileVisible) {
    screens.pointer = QPoint(2000, 500); // on the second screen
    pill.show(Phase::recording(false));
    EXPECT_TRUE(panel.isVisible());
    // Only the first show places the panel and fades it in. The fade-in is recorded as a target
    // alpha and its duration.
    EXPECT_EQ(panel.origin(), QPoint(2230, 948));
    EXPECT_EQ(panel.animations, QStringList{"1 over 120 ms"});

    // The pointer moves to another screen while the pill is visible. The pill must not jump, so
    // neither placements nor animations grow.
    screens.pointer = QPoint(100, 100);
    pill.show(Phase::processing());
    EXPECT_EQ(panel.placements, 1);
    EXPECT_EQ(panel.animations.size(), 1); // already opaque

    pill.hide(0ms);
    // 180 ms is the full fade-out, so after it the panel is ordered out. The next show places it
    // again, this time on the screen under the pointer.
    clock.advance(180ms);
    EXPECT_FALSE(panel.isVisible());
    pill.show(Phase::processing());
    EXPECT_EQ(panel.origin(), QPoint(550, 758));

    // A pointer outside every screen: the main screen.
    pill.hide(0ms);
    clock.advance(1s);
    screens.pointer = QPoint(-5000, -5000);
    // With the pointer off every screen, the controller falls back to the main screen, so the
    // origin is the second screen's again.
    screens.main = screens.list.back();
    pill.show(Phase::processing());
    EXPECT_EQ(panel.origin(), QPoint(2230, 948));

    // No screen at all: shown where it was.
    pill.hide(0ms);
    clock.advance(1s);
    screens.list.clear();
    screens.main.reset();
    pill.show(Phase::processing());
    // Three placements so far: the first show, the show after the first hide, and the main-screen
    // show. With no screens and no main screen, the panel is shown at its old origin without a new
    // placement.
    EXPECT_EQ(panel.placements, 3);
    EXPECT_TRUE(panel.isVisible());
}

// A message shown for 500 ms of a 900 ms hide is replaced. The pending hide must be dropped, or it
// would close the second message.
TEST_F(PillControllerTest, AShowCancelsAPendingHide) {
    pill.show(Phase::message(QStringLiteral("First"), false));
    pill.hide(900ms);
    clock.advance(500ms);
    pill.show(Phase::message(QStringLiteral("Second"), true));
    EXPECT_FALSE(pill.isHidePending());
    clock.advance(10s);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(pill.model().phase(), Phase::message(QStringLiteral("Second"), true));

    pill.hide(1800ms);
    // Only the latest hide delay counts: alpha is still 1 at 2499 ms and starts its fade to 0 at
    // 2500 ms. The panel stays ordered in until the 180 ms fade ends.
    pill.hide(2500ms); // a later hide replaces the earlier one
    clock.advance(2499ms);
    EXPECT_EQ(panel.alpha(), 1);
    clock.advance(1ms);
    EXPECT_EQ(panel.alpha(), 0);
    EXPECT_TRUE(panel.isVisible()); // fading
    clock.advance(180ms);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PillControllerTest, AShowDuringTheFadeKeepsThePanel) {
    pill.show(Phase::processing());
    pill.hide(0ms);
    clock.advance(100ms);
    pill.show(Phase::message(QStringLiteral("Back"), false));
    // The fade-out is reversed by a new fade-in rather than waiting it out. Because the panel was
    // never ordered out, it is not placed again and placements stays 1.
    EXPECT_EQ(panel.animations, QStringList({"1 over 120 ms", "0 over 180 ms", "1 over 120 ms"}));
    clock.advance(1s);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(panel.placements, 1);
}

// Every phase except undo lets clicks fall through to the windows beneath. Only the undo pill
// needs clicks, for its buttons.
TEST_F(PillControllerTest, ClicksPassThroughExceptOnTheUndoPill) {
    for (const Phase& phase : {Phase::recording(false), Phase::recording(true), Phase::processing(),
                               Phase::message(QStringLiteral("x"), true)}) {
        pill.show(phase);
        EXPECT_TRUE(panel.ignoresMouseEvents());
    }
    pill.show(Phase::undo(QStringLiteral("Cancelled")));
    EXPECT_FALSE(panel.ignoresMouseEvents());
}

// Toggling hands-free keeps the levels and so does processing. Only a switch from a non-recording
// phase into recording resets them to 22 zeros, so a new take starts flat.
TEST_F(PillControllerTest, OnlyEnteringRecordingFromAnotherPhaseFlattensTheWaveform) {
    PillModel& model = pill.model();
    pill.show(Phase::recording(false));
    model.push(0.5);
    pill.show(Phase::recording(true)); // hands-free keeps the history
    EXPECT_DOUBLE_EQ(model.levels().back(), 0.5);
    pill.show(Phase::processing());
    EXPECT_DOUBLE_EQ(model.levels().back(), 0.5);
    pill.show(Phase::recording(false));
    EXPECT_EQ(model.levels(), QList<qreal>(22, 0.0));
}

TEST_F(PillControllerTest, WithNoKeyStoredTheHintNamesThePlatformsDefaultKey) {
    // No hotkey is stored in the preferences fake here, so the hint takes its key name from the
    // platform terms.
    terms.defaultKey = KeyCode::rightOption;
    pill.show(Phase::recording(true));
    EXPECT_EQ(pill.model().handsFreeHint(), "Right ⌥ to finish · esc to cancel");
}

TEST_F(PillControllerTest, TheModelCarriesTheKeyNameAndMotionSettingAtEveryShow) {
    PillModel& model = pill.model();
    pill.show(Phase::recording(true));
    // "Fn" is what the model shows when no hotkey has been stored.
    EXPECT_EQ(model.hotkeyName(), "Fn");
    EXPECT_FALSE(model.reduceMotion());
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    workspace.reduceMotionSetting = true;
    // Changing the preference and the motion setting has no effect until the next show, which
    // copies both into the model.
    pill.show(Phase::undo(QStringLiteral("Cancelled")));
    EXPECT_EQ(model.hotkeyName(), "Right ⌥");
    EXPECT_EQ(model.handsFreeHint(), "Right ⌥ to finish · esc to cancel");
    EXPECT_TRUE(model.reduceMotion());
    EXPECT_EQ(model.phaseKind(), PillModel::PhaseKind::undo);
    EXPECT_EQ(model.text(), "Cancelled");

    int undone = 0, dismissed = 0;
    model.onUndo = [&] { ++undone; };
    model.onDismiss = [&] { ++dismissed; };
    // Calling by name reaches undo and dismiss through Qt's meta-object system, which is how a UI
    // layer would call them. Each forwards once to its callback.
    QMetaObject::invokeMethod(&model, "undo");
    QMetaObject::invokeMethod(&model, "dismiss");
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace tandemo
