/*
 * Loads the meeting island view into a real island window that the real panel controller sizes,
 * then shows island states and checks the drawn shapes, the window's size, the recording pill's
 * collapse and pinning, its tooltip and the actions its buttons send. Time is virtual: one fixture
 * clock feeds the controller, the view support and the meeting times. Advancing that clock fires
 * the controller's delayed shrink and moves a prompt from upcoming to started. Most tests go
 * through the fixture's render, which shows a state, lets layout settle, advances past the shrink
 * delay and saves an image.
 */
#include "ViewRendering.h"

#include "core/meetings/MeetingPanel.h"
#include "fakes/FakeScreens.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/IslandViewSupport.h"
#include "ui/views/ViewModule.h"

#include <QApplication>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using testing::item;
using testing::renderToFile;

const QUrl islandSource(viewSource("MeetingIslandView"));

// The real panel controller sizing a real island window around the view.
class IslandViewTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any fixture builds a window.
    static void SetUpTestSuite() { testing::useSoftwareRendering(); }

    void SetUp() override {
        // Every action the view sends through the controller is recorded in order, so a test can
        // compare the whole sequence with operator==.
        panel.onAction = [this](const island::Action& action) { actions.push_back(action); };
        // The view reaches the controller's model and the support object as context properties
        // named model and support. Both stay alive until TearDown has unloaded the view.
        window.load(islandSource, {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&panel.model())},
                                   {QStringLiteral("support"), QVariant::fromValue<QObject*>(&support)}});
        // A null root means the view failed to load. The fatal assertion stops the test before any
        // helper dereferences it.
        ASSERT_NE(root(), nullptr);
        // These four levels become the newest samples. The recording test expects them on the last
        // four bars, as heights 3, 3, 9 and 18.
        for (const float level : {0.0f, 0.1f, 0.5f, 1.0f}) panel.model().push(level);
    }
    // The view goes before the model it draws.
    void TearDown() override { window.view().setSource({}); }
    QQuickItem* root() { return window.view().rootObject(); }
    // The controller takes this item's size as its content size. item() finds it by objectName
    // under the root.
    QQuickItem* island() { return item(root(), QStringLiteral("island")); }
    // Shows `state`, lets the layout and the delayed shrink happen, and saves the picture.
    QImage render(island::State state, const QString& name) {
        panel.show(std::move(state));
        testing::settle(100);
        // Advancing the virtual clock by exactly the shrink delay lets the controller's pending
        // shrink run without real waiting, so the sizes read afterwards are settled ones.
        clock.advance(MeetingPanelController::shrinkDelay);
        return QImage(renderToFile(window.view(), name, 500));
    }
    // Positioners lay out on the next frame, so the target is found after one.
    void click(const QString& objectName, int index = 0) {
        testing::settle(50);
        const QList<QQuickItem*> found = testing::items(root(), objectName);
        // The requested index must exist among the items of that name; when it doesn't, the object
        // name is printed.
        ASSERT_GT(found.size(), index) << objectName.toStdString();
        // The click lands on the item's point as mapped to window coordinates by windowPoint,
        // truncated to whole pixels.
        QTest::mouseClick(&window.view(), Qt::LeftButton, {}, testing::windowPoint(found[index]).toPoint());
    }

    // Declared first because the controller, the support and the meeting times all read it, and
    // members are built in declaration order.
    fakes::VirtualClock clock;
    fakes::FakeScreens screens;
    // The window starts at the controller's initial content size plus 36 points, an 18-point
    // margin on each side, and it receives clicks.
    QuickIslandWindow window{MeetingPanelController::initialContentSize + QSize(36, 36), Clicks::received};
    // Built after the window, screens and clock it holds, so it is destroyed before them.
    MeetingPanelController panel{{window, screens, clock, clock}};
    IslandViewSupport support{clock};
    std::vector<island::Action> actions;
    // Starts 60 s after the clock's start and lasts an hour. The prompt therefore first offers
    // joining, and shows fewer buttons once the clock passes the start.
    const Meeting meeting{"ev1", "Design review", clock.now().addSecs(60), clock.now().addSecs(3660),
                          QUrl("https://meet.google.com/abc"), {}};
    // Began 754 s before the clock's start, which the collapsed pill shows as 12:34 (12 × 60 + 34
    // = 754).
    const island::Recording recording{"Design review", clock.now().addSecs(-754), true, true};
};

// Each state is rendered and checked three ways. The content size must be the island's size
// rounded up, the window must add 36, and the island must sit 18 from the top and within a point
// of 18 from the left. For example, a 250.4 × 34 island gives content of 251 × 34 and a window of
// 287 × 70.
TEST_F(IslandViewTest, EveryStateSitsInAWindow36LargerThanTheIsland) {
    const DetectedCall call{MeetingService::zoom, "Zoom", "us.zoom.xos"};
    struct Case {
        const char* name;
        island::State state;
        bool expanded;
    };
    const Case cases[] = {
        {"island-prompt-join", island::Prompt{meeting, "Design review", "Starts in 1 min · Google Meet"}, false},
        {"island-prompt-call", island::Prompt{call, std::nullopt, "Zoom is using the microphone"}, false},
        {"island-recording-collapsed", recording, false},
        {"island-recording-expanded", recording, true},
        {"island-working", island::Working{"Finishing the recording…"}, false},
        {"island-sending", island::Sending{"Design review", 0.4}, false},
        {"island-sent", island::Sent{"Design review"}, false},
        {"island-message", island::Message{"Couldn't send the recording. It is kept and will be sent later.", true},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hovering expands the recording pill. It is set before every render, so the two recording
        // cases differ only by it.
        root()->setProperty("hovering", c.expanded);
        render(c.state, QString::fromLatin1(c.name));
        QQuickItem* shape = island();
        EXPECT_EQ(panel.contentSize(), QSize(qCeil(shape->width()), qCeil(shape->height())));
        EXPECT_EQ(window.size(), panel.contentSize() + QSize(36, 36));
        EXPECT_EQ(shape->y(), 18);
        // The horizontal position gets a point of slack; the vertical one must be exact.
        EXPECT_NEAR(shape->x(), 18, 1);
        // 34 points is the collapsed recording height, the smallest that any case here may take.
        EXPECT_GE(shape->height(), 34);
    }
}

TEST_F(IslandViewTest, RecordingCollapsesTo34PointsUnlessHoveredOrPinned) {
    render(recording, QStringLiteral("recording"));
    EXPECT_EQ(island()->height(), 34);
    // Collapsed, the radius is half the 34-point height, so both ends are full half circles.
    // Expanded, the radius is 18.
    EXPECT_EQ(island()->property("radius").toDouble(), 17);
    EXPECT_EQ(item(root(), QStringLiteral("clock"))->property("text").toString(), QStringLiteral("12:34"));
    // 754.35 s have passed: the clock turns over in 650 ms.
    EXPECT_EQ(support.millisecondsToNextSecond(recording.since), 650);
    // With no time elapsed the wait is a full 1000 ms rather than 0.
    EXPECT_EQ(support.millisecondsToNextSecond(clock.now()), 1000);
    EXPECT_EQ(support.millisecondsToNextSecond(clock.now().addMSecs(250)), 250); // starts in 250 ms

    const QList<QQuickItem*> bars = testing::items(item(root(), QStringLiteral("bars")), QStringLiteral("bar"));
    // There is one bar per level slot in the model; the four levels from SetUp land on the last
    // four.
    ASSERT_EQ(bars.size(), MeetingPanelModel::levelCount);
    const double heights[] = {3, 3, 9, 18};
    // Levels 0, 0.1, 0.5 and 1.0 give heights 3, 3, 9 and 18, so the lowest two levels share the
    // 3-point floor.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bars[MeetingPanelModel::levelCount - 4 + i]->height(), heights[i]) << i;

    root()->setProperty("hovering", true);
    EXPECT_GT(island()->height(), 34);
    EXPECT_EQ(island()->property("radius").toDouble(), 18);
    // The sources line reads You + call audio for a recording whose third field is true.
    EXPECT_EQ(item(root(), QStringLiteral("sources"))->property("text").toString(), QStringLiteral("You + call audio"));

    testing::settle(100);
    // Clicking the toggle pins the pill, so it stays open after the pointer leaves.
    click(QStringLiteral("recordingToggle"));
    EXPECT_TRUE(root()->property("pinned").toBool());
    // The pointer leaves; the clicked pill stays expanded.
    QTest::mouseMove(&window.view(), QPoint(2, 2));
    // Cleared by hand, so the expanded height can only come from the pin.
    root()->setProperty("hovering", false);
    EXPECT_GT(island()->height(), 34);

    // A new recording starts collapsed.
    panel.show(island::Working{"Finishing…"});
    // Passing through Working before the next Recording makes it a new recording, which drops the
    // pin. Its third field is false, so the sources line shows Microphone only.
    panel.show(island::Recording{"Next", clock.now(), false, true});
    testing::settle(100);
    EXPECT_FALSE(root()->property("pinned").toBool());
    EXPECT_EQ(island()->height(), 34);
    root()->setProperty("hovering", true);
    EXPECT_EQ(item(root(), QStringLiteral("sources"))->property("text").toString(), QStringLiteral("Microphone only"));
}

TEST_F(IslandViewTest, RestingOnTheRecordingRowShowsItsHelpTagOutsideTheWindow) {
    render(recording, QStringLiteral("recording-help"));
    testing::settle(50);
    QQuickItem* row = item(root(), QStringLiteral("recordingToggle"));
    ASSERT_NE(row, nullptr);
    // Starting in a corner away from the row makes the next move an entry onto it.
    QTest::mouseMove(&window.view(), QPoint(2, 2));
    QTest::mouseMove(&window.view(), testing::windowPoint(row).toPoint());
    // The tooltip appears after a delay, so events are processed for up to 5 s until it shows.
    ASSERT_TRUE(tandemo::testing::processEventsUntil([] { return QToolTip::isVisible(); }, QDeadlineTimer(5000)));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Tandemo is recording this meeting"));
    // The desktop's tooltip is a window of its own, reaching past the island's.
    QWidget* tag = nullptr;
    // The tooltip's window is found among the top-level widgets by its class name QTipLabel; the
    // last visible one wins.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) tag = widget;
    ASSERT_NE(tag, nullptr);
    // The tag's rectangle does not lie wholly inside the island's view, so it can't be confined to
    // the island's window.
    EXPECT_FALSE(window.view().geometry().contains(tag->geometry()));

    QTest::mouseMove(&window.view(), QPoint(2, 2));
    // Moving off the row must hide the tag again within the same 5 s limit.
    EXPECT_TRUE(tandemo::testing::processEventsUntil([] { return !QToolTip::isVisible(); }, QDeadlineTimer(5000)));
}

TEST_F(IslandViewTest, ButtonsSendTheirStatesActions) {
    render(island::Prompt{meeting, "Design review", "Starts in 1 min"}, QStringLiteral("prompt"));
    // The prompt's buttons are the direct children of promptButtons. The same items are counted
    // again after the second render.
    const QList<QQuickItem*> buttons =
        item(root(), QStringLiteral("promptButtons"))->childItems();
    int shown = 0;
    for (const QQuickItem* button : buttons) shown += button->isVisible();
    // Before the meeting starts, three buttons show.
    EXPECT_EQ(shown, 3);
    // In order, the three clicks send Join, Record and Dismiss; the close button then sends a
    // second Dismiss.
    QTest::mouseClick(&window.view(), Qt::LeftButton, {}, testing::windowPoint(buttons[0]).toPoint());
    QTest::mouseClick(&window.view(), Qt::LeftButton, {}, testing::windowPoint(buttons[1]).toPoint());
    QTest::mouseClick(&window.view(), Qt::LeftButton, {}, testing::windowPoint(buttons[2]).toPoint());
    click(QStringLiteral("closeButton"));

    // Record and Dismiss carry the prompt's kind. It is built here from the same meeting, so
    // operator== matches.
    const island::Prompt::Kind upcoming{meeting};
    const std::vector<island::Action> expected{island::Join{meeting}, island::Record{upcoming},
                                               island::Dismiss{upcoming}, island::Dismiss{upcoming}};
    EXPECT_EQ(actions, expected);

    // One minute into the meeting only "Transcribe" and "Not now" remain.
    clock.advance(std::chrono::seconds(120));
    render(island::Prompt{meeting, "Design review", "Started 1 min ago"}, QStringLiteral("prompt-started"));
    shown = 0;
    for (const QQuickItem* button : buttons) shown += button->isVisible();
    EXPECT_EQ(shown, 2);

    actions.clear();
    render(island::Sent{"Design review"}, QStringLiteral("sent"));
    // More than one item is named closeButton; the one that closes the Sent state is the second
    // found.
    click(QStringLiteral("closeButton"), 1);
    // Closing a sent notice sends Hide, not a Dismiss tied to a prompt.
    EXPECT_EQ(actions, std::vector<island::Action>{island::Hide{}});
}

} // namespace
} // namespace tandemo
