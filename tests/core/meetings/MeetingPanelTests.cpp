/*
 * Tests MeetingPanelController, which turns island states into what a window shows, using a
 * virtual clock so that every delay and fade can be checked to the millisecond by advancing time.
 * Each test shows a state and may hide it with a delay, then reads back the window's visibility,
 * alpha, frame and size, and the model's state. The watchdog tests call keepShowing with the
 * expected recording state and check both the returned reason and the log line. Button actions are
 * collected through onAction, and the join rule is checked through the free function offersJoin.
 */
#include "core/meetings/MeetingPanel.h"
#include "fakes/FakeIslandWindow.h"
#include "fakes/FakeScreens.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order, so the window and panel receive a clock and screens that
// already exist; the one virtual clock fills two of the controller's dependency slots and also
// drives the window's fades.
class MeetingPanelTest : public ::testing::Test {
protected:
    fakes::VirtualClock clock;
    fakes::FakeScreens screens;
    fakes::FakeIslandWindow window{clock};
    MeetingPanelController panel{{window, screens, clock, clock}};
    LogRecorder log;

    // Built when the fixture is constructed, so its start time is the clock's time before any test
    // advances it.
    const island::State recording = island::Recording{"Standup", clock.now(), true, true};

    QRect frame() const { return window.frame(); }
};

TEST_F(MeetingPanelTest, SentCardFadesAndHidesAfterFiveSeconds) {
    panel.show(island::Sent{"Standup"});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.alpha(), 1.0);

    // The card stays fully opaque through 4999 ms. At exactly 5000 ms alpha goes to 0, the fade's
    // target, but the window stays visible and the model keeps Sent until the 200 ms fade ends.
    clock.advance(4999ms);
    EXPECT_EQ(window.alpha(), 1.0);
    clock.advance(1ms); // the fade starts
    EXPECT_EQ(window.alpha(), 0.0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(panel.model().state(), island::State(island::Sent{"Standup"}));
    clock.advance(200ms); // and ends
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(panel.model().state(), island::State(island::Hidden{}));
}

TEST_F(MeetingPanelTest, ShowAfterHideKeepsTheIslandAndItsState) {
    panel.show(island::Working{"Saving…"});
    // The show at 1 s falls inside the 2 s delay and cancels the pending hide, so 10 s later the
    // message is still up at full alpha.
    panel.hide(2s);
    clock.advance(1s);
    panel.show(island::Message{"Recording discarded", false});
    clock.advance(10s);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.alpha(), 1.0);
    EXPECT_EQ(panel.model().state(), island::State(island::Message{"Recording discarded", false}));

    // A show while the fade already runs wins over the fade's end too.
    panel.hide(0ms);
    // hide(0ms) starts the 200 ms fade at once; 100 ms in, the show stops the fade's end from
    // hiding the window.
    clock.advance(100ms);
    panel.show(recording);
    clock.advance(1s);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.alpha(), 1.0);
    EXPECT_EQ(panel.model().state(), recording);
}

TEST_F(MeetingPanelTest, OnlyTheLastOfTwoHidesTakesEffect) {
    panel.show(recording);
    panel.hide(1s);
    clock.advance(1100ms); // the first fade is under way
    // Timeline: the first fade starts at 1000 ms and would end at 1200 ms. This hide at 1100 ms
    // replaces it, so nothing happens at 1300 ms, and the window goes only at 1100 + 3000 + 200 =
    // 4300 ms.
    panel.hide(3s);
    clock.advance(200ms); // the first fade's end does nothing
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(panel.model().state(), recording);
    clock.advance(3000ms);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(panel.model().state(), island::State(island::Hidden{}));
}

TEST_F(MeetingPanelTest, IslandSitsAtTheTopCentreOfThePointersDisplay) {
    // The right display sits beside the left one and 100 points higher. The pointer at (2000, 500)
    // is inside it, so x = 1440 + 1920 / 2 − 256 / 2 = 2272 and y = −100 + 6 − 18 = −112.
    const Screen left{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 825)};
    const Screen right{QRect(1440, -100, 1920, 1080), QRect(1440, -100, 1920, 1040)};
    screens.list = {left, right};
    screens.main = left;
    screens.pointer = {2000, 500};
    panel.show(recording);
    // 220 × 36 plus the 18-point shadow padding on each side; the island's top
    // edge 6 points below the visible frame's top.
    EXPECT_EQ(frame(), QRect(1440 + 960 - 128, -100 + 6 - 18, 256, 72));

    // Already on screen: a later state stays on its display.
    screens.pointer = {100, 100};
    panel.show(island::Working{"Saving…"});
    EXPECT_EQ(frame().topLeft(), QPoint(2272, -112));

    // The display goes away: the island moves to the main display.
    screens.list = {left};
    // With the right display gone, the island is placed on the main display's visible frame (0,
    // 25, 1440, 825): x = 720 − 128 = 592 and y = 25 + 6 − 18 = 13.
    panel.screensChanged();
    EXPECT_EQ(frame(), QRect(720 - 128, 25 - 12, 256, 72));
}

TEST_F(MeetingPanelTest, GrowsAtOnceAndShrinksAfterTheViewsAnimation) {
    // Each case gives the size the view reports, the window size expected at once, and the size
    // expected 350 ms later; the window is always the report plus 36 in each dimension.
    struct Case {
        QSize reported;
        QSize atOnce;
        QSize later;
    };
    // Traced: 300×40 gives 336×76 at once. 220×36 would give 256×72, smaller in both dimensions,
    // so nothing changes until 350 ms later. 240×30 would give 276×66, so the width grows to 276
    // at once while the height keeps 72 until the delay ends.
    const Case cases[] = {
        {{300, 40}, {336, 76}, {336, 76}},
        {{220, 36}, {336, 76}, {256, 72}},
        {{240, 30}, {276, 72}, {276, 66}},
    };
    panel.show(recording);
    for (const Case& c : cases) {
        panel.model().reportSize(c.reported.width(), c.reported.height());
        EXPECT_EQ(window.size(), c.atOnce) << c.reported.width() << "×" << c.reported.height();
        // Advancing 349 ms and then 1 ms pins the shrink to exactly 350 ms after the report.
        clock.advance(349ms);
        EXPECT_EQ(window.size(), c.atOnce);
        clock.advance(1ms);
        EXPECT_EQ(window.size(), c.later);
        // The window stays centred whatever its size.
        EXPECT_EQ(frame().x() * 2 + frame().width(), 1440);
    }

    // Reports inside the delay restart it; empty sizes are ignored.
    panel.model().reportSize(200, 30);
    // 200×30 would give 236×66, which is narrower, so it waits. The report of 210×30 at 300 ms
    // restarts the wait, so at 600 ms the window is still 276×66, and it becomes 246×66 only at
    // 650 ms, 350 ms after the restart.
    clock.advance(300ms);
    panel.model().reportSize(210, 30);
    panel.model().reportSize(0, 30);
    clock.advance(300ms);
    EXPECT_EQ(window.size(), QSize(276, 66));
    clock.advance(50ms);
    EXPECT_EQ(window.size(), QSize(246, 66));
}

TEST_F(MeetingPanelTest, WatchdogLeavesAHealthyIndicatorAlone) {
    panel.show(recording);
    // A recording that is shown and visible yields no reason and writes no log line.
    EXPECT_EQ(panel.keepShowing(recording), std::nullopt);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(MeetingPanelTest, WatchdogRestoresTheIndicatorAndSaysWhy) {
    panel.show(recording);
    // hide(0ms) followed by the 200 ms fade leaves the window hidden, off screen and at alpha 0,
    // so all three causes apply at once.
    panel.hide(0ms);
    clock.advance(200ms);
    ASSERT_FALSE(window.isVisible());

    // The reason lists each failing cause, comma-separated and starting with the state. The same
    // text appears in parentheses in the log line, and the call shows the expected state again at
    // full alpha.
    EXPECT_EQ(panel.keepShowing(recording), QStringLiteral("state was hidden, not on screen, alpha 0.0"));
    EXPECT_EQ(log.messages(),
              QStringList{"meeting: recording indicator restored (state was hidden, not on screen, alpha 0.0)"});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.alpha(), 1.0);
    EXPECT_EQ(panel.model().state(), recording);
}

TEST_F(MeetingPanelTest, WatchdogDisarmsAPendingHideAndNamesEveryOtherCause) {
    panel.show(recording);
    panel.hide(2500ms);
    // A pending hide is reported as the only cause and cancelled, which is why the window is still
    // visible 5 s later, past the 2.5 s delay.
    EXPECT_EQ(panel.keepShowing(recording), QStringLiteral("hide pending"));
    clock.advance(5s);
    EXPECT_TRUE(window.isVisible());

    panel.show(island::Recording{"Other", clock.now(), false, true});
    // A recording state other than the expected one is named by its watchdog label. This call puts
    // the expected state back, which is why the next call no longer lists the state.
    EXPECT_EQ(panel.keepShowing(recording), QStringLiteral("state was recording (other)"));

    window.setOrigin({5000, 5000});
    window.setAlpha(0.5);
    // Alpha is listed before position, and the frame is given as x, y, width, height. The call
    // also moves the window back onto a display and restores full alpha.
    EXPECT_EQ(panel.keepShowing(recording), QStringLiteral("alpha 0.5, outside every display (5000, 5000, 256, 72)"));
    EXPECT_EQ(frame().topLeft(), QPoint(592, 13));
}

TEST_F(MeetingPanelTest, StatesHaveTheirWatchdogNames) {
    // Every kind of state maps to a lowercase label used in watchdog reasons; the fixture's own
    // recording state is labelled "recording (other)" as well.
    const std::pair<island::State, QString> cases[] = {
        {island::Prompt{island::Prompt::Kind{DetectedCall{MeetingService::zoom, "Zoom", "us.zoom.xos"}}, {}, "Zoom"},
         "prompt"},
        {recording, "recording (other)"},
        {island::Working{"Saving…"}, "working"},
        {island::Sending{"Standup", 0.5}, "sending"},
        {island::Sent{"Standup"}, "sent"},
        {island::Message{"x", true}, "message"},
        {island::Hidden{}, "hidden"},
    };
    for (const auto& [state, name] : cases) EXPECT_EQ(MeetingPanelController::name(state), name);
}

TEST_F(MeetingPanelTest, ModelKeepsTheLastFourteenLevels) {
    // Fifteen pushes of 0.01 to 0.15 into a history of fourteen drop only the oldest value, 0.01,
    // so the list runs from 0.02 to 0.15 in push order.
    for (int i = 1; i <= 15; ++i) panel.model().push(float(i) / 100);
    const QList<float>& levels = panel.model().levels();
    ASSERT_EQ(levels.size(), 14);
    EXPECT_FLOAT_EQ(levels.front(), 0.02f);
    EXPECT_FLOAT_EQ(levels.back(), 0.15f);
}

TEST_F(MeetingPanelTest, ButtonsSendTheActionsOfTheirState) {
    std::vector<island::Action> actions;
    // Records every action in order, so the final comparison also proves that a button the current
    // state does not offer adds nothing.
    panel.onAction = [&](const island::Action& action) { actions.push_back(action); };
    const Meeting meeting{"ev1", "Planning", clock.now().addSecs(60), clock.now().addSecs(3660),
                          QUrl("https://zoom.us/j/1"), {}};
    const island::Prompt::Kind upcoming{meeting};

    panel.show(island::Prompt{upcoming, "Planning", "Starts in 1 min · Zoom"});
    EXPECT_TRUE(panel.model().offersJoin());
    panel.model().join();
    panel.model().transcribe();
    panel.model().close();
    panel.model().stopRecording(); // not offered here
    panel.show(recording);
    panel.model().stopRecording();
    panel.model().discard();
    panel.show(island::Sent{"Planning"});
    panel.model().openApp();
    panel.model().close();

    // close yields Dismiss for a prompt but Hide for a sent card, transcribe turns the prompt's
    // kind into Record, and stopRecording under the prompt produced no action.
    const std::vector<island::Action> expected{island::Join{meeting}, island::Record{upcoming},
                                               island::Dismiss{upcoming}, island::Stop{},
                                               island::Discard{}, island::Open{}, island::Hide{}};
    EXPECT_EQ(actions, expected);
}

TEST_F(MeetingPanelTest, JoiningIsOfferedOnlyOutsideTheMeetingsTime) {
    const QDateTime start = clock.now();
    Meeting meeting{"ev1", "Planning", start, start.addSecs(1800), QUrl("https://meet.google.com/abc"), {}};
    // Asks offersJoin about a prompt for m at a time the given number of seconds after the
    // meeting's start.
    const auto offers = [&](const Meeting& m, int secondsFromStart) {
        return island::offersJoin(island::Prompt{m, m.title, ""}, start.addSecs(secondsFromStart));
    };
    // With the start at 0 s and the end at 1800 s, joining is offered before the start and from
    // the end on, but not at 0 s or 60 s. Without a link, or for a detected call, it is not
    // offered.
    EXPECT_TRUE(offers(meeting, -60));
    EXPECT_FALSE(offers(meeting, 0));
    EXPECT_FALSE(offers(meeting, 60));
    EXPECT_TRUE(offers(meeting, 1800));
    meeting.link.reset();
    EXPECT_FALSE(offers(meeting, -60));
    EXPECT_FALSE(island::offersJoin(
        island::Prompt{DetectedCall{MeetingService::meet, "Firefox", "org.mozilla.firefox"}, {}, ""}, start));
}

} // namespace
