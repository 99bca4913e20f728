/*
 * Loads the pill view into a floating panel window of the pill controller's 340 × 64 size, with a
 * pill model as its only context property, and checks what each phase draws. Tests set phases and
 * audio levels on the model, render or settle, and then read item geometry, properties and pixels
 * from the view. Two tests use the panel window without a view to check its window flags, click
 * pass-through, origin and how a replaced fade reports its end. Software rendering is chosen
 * before any window is made.
 */
#include "ViewRendering.h"

#include "fakes/TestSupport.h"

#include "core/dictation/Pill.h"
#include "core/service/DictationAPI.h"
#include "platform/linux/LinuxTerms.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/ViewModule.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using testing::item;
using testing::renderToFile;

const QUrl pillSource(viewSource("PillView"));

class PillViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::useSoftwareRendering(); }

    void SetUp() override {
        // The model is the view's only context property. A null root means the view failed to
        // load.
        window.load(pillSource, {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
        ASSERT_NE(root(), nullptr);
    }
    QQuickItem* root() { return window.view().rootObject(); }

    PillModel model;
    // The window is built with click pass-through, so a test that clicks must turn that off first.
    QuickPanelWindow window{PillController::panelSize, Clicks::passThrough};
};

TEST_F(PillViewTest, EveryPhaseDrawsA36PointCapsuleCentredInThePanel) {
    struct Case {
        const char* name;
        PillModel::Phase phase;
        QRgb capsuleColour; // without alpha
    };
    const Case cases[] = {
        {"pill-recording", PillModel::Phase::recording(false), qRgb(0, 0, 0)},
        {"pill-hands-free", PillModel::Phase::recording(true), qRgb(0, 0, 0)},
        {"pill-processing", PillModel::Phase::processing(), qRgb(0, 0, 0)},
        {"pill-message", PillModel::Phase::message(QStringLiteral("Pasted"), false), qRgb(0, 0, 0)},
        {"pill-error", PillModel::Phase::message(QStringLiteral("No speech heard"), true), qRgb(0, 0, 0)},
        {"pill-undo", PillModel::Phase::undo(QStringLiteral("Removed 12 words")), qRgb(140, 33, 41)},
    };
    // Eight levels are pushed once, so the recording phases draw a waveform.
    for (const double level : {0.1, 0.4, 0.9, 0.6, 0.3, 0.8, 0.2, 0.5}) model.push(level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhase(c.phase);
        const QImage image(renderToFile(window.view(), QString::fromLatin1(c.name), 700));
        // The image is in device pixels, so the 340 × 64 panel scales with the view's device pixel
        // ratio.
        ASSERT_EQ(image.size(), QSize(340, 64) * window.view().devicePixelRatio());

        QQuickItem* capsule = item(root(), QStringLiteral("capsule"));
        EXPECT_EQ(capsule->height(), 36);
        // The capsule's centre must be within half a point of 170, the panel's horizontal centre.
        EXPECT_NEAR(capsule->x() + capsule->width() / 2, 170, 0.5);
        // A height of 36 at y 14 centres the capsule vertically: (64 − 36) / 2 = 14.
        EXPECT_EQ(capsule->y(), 14);
        EXPECT_LT(capsule->width(), 340);
        // The panel itself is clear: only the capsule and its shadow draw.
        EXPECT_EQ(window.view().color(), QColor(Qt::transparent));
        // Inside the capsule, left of the content: its own fill.
        const QRgb inside = image.pixel(int(capsule->x()) + 8, 32);
        // The pixel 8 points inside the capsule's left edge, at y 32 (the capsule's mid-height, 14
        // + 18), must be nearly opaque. Its red and green must be within 12 of the phase's fill;
        // blue is not compared.
        EXPECT_GT(qAlpha(inside), 200);
        EXPECT_NEAR(qRed(inside), qRed(c.capsuleColour), 12);
        EXPECT_NEAR(qGreen(inside), qGreen(c.capsuleColour), 12);
    }
}

// Whether `inner` lies wholly inside `outer`, both in window coordinates.
bool liesWithin(QQuickItem* inner, QQuickItem* outer) {
    // Both rectangles are mapped to the scene. The outer one grows half a point on each side to
    // absorb rounding, so an inner right edge at 100.3 still lies within an outer one ending at
    // 100.
    const QRectF outerRect = outer->mapRectToScene(QRectF(0, 0, outer->width(), outer->height()));
    return outerRect.adjusted(-0.5, -0.5, 0.5, 0.5)
        .contains(inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height())));
}

TEST_F(PillViewTest, EveryMessageShowsInFullInsideThePanel) {
    // Supplies the names of the paste shortcut and the hotkeys as this desktop shows them.
    const LinuxTerms terms;
    // Every text dictation puts on the pill, at its real length.
    QStringList messages{
        "Couldn't start the microphone",
        "Allow the microphone to dictate",
        "Cancelled",
        "Couldn't read the recording",
        "Couldn't transcribe that",
        "Didn't catch any speech",
        "Copied — paste with " + terms.text(PlatformTerm::pasteShortcut),
        "Copied — allow Accessibility to paste automatically",
        "Pasted — also on the clipboard",
    };
    // Each dictation error's user message joins the list, so the error texts are measured as well.
    for (const DictationError& error : {DictationError::network(QStringLiteral("offline")), DictationError::signedOut(),
                                        DictationError::server(QStringLiteral("no_speech"), {}, false),
                                        DictationError::server(QStringLiteral("quota_exceeded"), {}, false),
                                        DictationError::server(QStringLiteral("too_long"), {}, false),
                                        DictationError::server(QStringLiteral("dictation_unavailable"), {}, true),
                                        DictationError::server(QStringLiteral("invalid_response"),
                                                               QStringLiteral("Unexpected reply from Tandemo"), true),
                                        DictationError::server(QStringLiteral("http_503"), {}, true)})
        messages << error.userMessage();
    // Different errors may share a message. Duplicates are dropped so each text is checked once
    // and gets its own file index.
    messages.removeDuplicates();
    // Confirms that the error messages really entered the list.
    ASSERT_TRUE(messages.contains(QStringLiteral("No connection — take saved, retry from the menu")));

    // The whole panel in window coordinates.
    const QRectF panel(0, 0, 340, 64);
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        model.setPhase(PillModel::Phase::message(message, true));
        // The file name uses the text's position in the deduplicated list, so every render gets a
        // distinct name.
        renderToFile(window.view(), QStringLiteral("pill-message-%1").arg(messages.indexOf(message)), 300);
        QQuickItem* text = item(root(), QStringLiteral("messageText"));
        QQuickItem* capsule = item(root(), QStringLiteral("capsule"));
        // The text must neither be elided nor run past two lines; both facts are read from the
        // text item's own properties.
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_LE(text->property("lineCount").toInt(), 2);
        EXPECT_TRUE(liesWithin(text, capsule));
        EXPECT_TRUE(panel.contains(capsule->mapRectToScene(QRectF(0, 0, capsule->width(), capsule->height()))));
    }

    // The hands-free hint beside the waveform, with every key's name.
    for (const PlatformTerm key :
         {PlatformTerm::fnKeyShortName, PlatformTerm::rightOptionShortName, PlatformTerm::rightCommandShortName}) {
        SCOPED_TRACE(terms.text(key).toStdString());
        model.setHotkeyName(terms.text(key));
        model.setPhase(PillModel::Phase::recording(true));
        // Spaces in a key's name become dashes in the file name.
        renderToFile(window.view(), QStringLiteral("pill-hands-free-") + terms.text(key).replace(u' ', u'-'), 300);
        QQuickItem* hint = item(root(), QStringLiteral("handsFreeHint"));
        QQuickItem* capsule = item(root(), QStringLiteral("capsule"));
        // The hint must show whole, inside the capsule, and the capsule must stay inside the
        // panel.
        EXPECT_FALSE(hint->property("truncated").toBool());
        EXPECT_TRUE(liesWithin(hint, capsule));
        EXPECT_TRUE(panel.contains(capsule->mapRectToScene(QRectF(0, 0, capsule->width(), capsule->height()))));
    }
}

TEST_F(PillViewTest, WaveformBarsAre3To22PointsHigh) {
    model.setPhase(PillModel::Phase::recording(false));
    const struct {
        double level;
        double height;
    } cases[] = {{0, 3}, {0.1, 3}, {0.5, 11}, {1, 22}};
    // Pushed in this order, the four levels land on the last four bars, newest last.
    for (const auto& c : cases) model.push(c.level);
    // Settling lets the bars reach their heights before they are read.
    testing::settle(200);

    QQuickItem* waveform = item(root(), QStringLiteral("waveform"));
    const QList<QQuickItem*> bars = testing::items(waveform, QStringLiteral("bar"));
    ASSERT_EQ(bars.size(), PillModel::levelCount);
    // The waveform is 22 high, the height of a bar at full level.
    EXPECT_EQ(waveform->height(), 22);
    // The newest levels are the last bars.
    for (int i = 0; i < 4; ++i) {
        const QQuickItem* bar = bars[PillModel::levelCount - 4 + i];
        // Levels 0 and 0.1 both give the 3-point floor; 0.5 gives 11 and 1 gives 22.
        EXPECT_EQ(bar->height(), cases[i].height) << cases[i].level;
        EXPECT_EQ(bar->width(), 2.5);
    }
}

TEST_F(PillViewTest, UndoCountdownDrainsAndBouncesUnlessMotionIsReduced) {
    window.view().show();
    model.setPhase(PillModel::Phase::undo(QStringLiteral("Removed")));
    QQuickItem* capsule = item(root(), QStringLiteral("capsule"));
    EXPECT_LT(capsule->scale(), 1.0); // the bounce starts small
    testing::settle(300);
    // drain is read from the root. After 300 ms it lies strictly between its starting value of 1
    // and 0.
    const double drain = root()->property("drain").toDouble();
    EXPECT_GT(drain, 0.0);
    EXPECT_LT(drain, 1.0);
    // Waits until the bounce settles at full scale.
    EXPECT_TRUE(testing::processEventsUntil([&] { return capsule->scale() == 1.0; }));

    model.setReduceMotion(true);
    model.setPhase(PillModel::Phase::message(QStringLiteral("Undone"), false));
    // Passing through a message phase makes this undo start afresh, now under reduced motion.
    model.setPhase(PillModel::Phase::undo(QStringLiteral("Removed")));
    EXPECT_EQ(capsule->scale(), 1.0);
    // With reduced motion the capsule is at full scale at once, and the countdown still starts at
    // 1.
    EXPECT_EQ(root()->property("drain").toDouble(), 1.0); // the bar still runs
}

TEST_F(PillViewTest, UndoAndDismissButtonsReachTheModel) {
    int undos = 0;
    int dismissals = 0;
    model.onUndo = [&] { ++undos; };
    model.onDismiss = [&] { ++dismissals; };
    // Reduced motion keeps the capsule at full scale, so the buttons sit where their mapped points
    // say.
    model.setReduceMotion(true);
    model.setPhase(PillModel::Phase::undo(QStringLiteral("Removed 3 words")));
    // The window was built pass-through; clicks reach the view only once that is turned off.
    window.setIgnoresMouseEvents(false);
    window.view().show();
    // Lets the view lay out before the buttons' positions are read.
    testing::settle(300);

    QTest::mouseClick(&window.view(), Qt::LeftButton, {},
                      testing::windowPoint(item(root(), QStringLiteral("undoButton"))).toPoint());
    QTest::mouseClick(&window.view(), Qt::LeftButton, {},
                      testing::windowPoint(item(root(), QStringLiteral("dismissButton"))).toPoint());
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(item(root(), QStringLiteral("dismissButton"))->width(), 24);
}

TEST(PillWindowTest, FloatsWithoutFocusAndLetsClicksThroughWhenTold) {
    testing::useSoftwareRendering();
    QuickPanelWindow window(PillController::panelSize, Clicks::passThrough);
    const Qt::WindowFlags flags = window.view().flags();
    // The window must float as a frameless tool window above others and never take focus.
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_EQ(window.size(), QSize(340, 64));
    // Pass-through starts on, as built. Turning it off also clears Qt's transparent-for-input
    // flag.
    EXPECT_TRUE(window.ignoresMouseEvents());
    window.setIgnoresMouseEvents(false);
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_FALSE(window.view().flags().testFlag(Qt::WindowTransparentForInput));

    window.setOrigin({550, 808});
    // The origin set is the origin read back.
    EXPECT_EQ(window.origin(), QPoint(550, 808));
}

// The pill's window stays loaded while hidden, in whatever phase it last showed
// (processing, to begin with): its spinner must not keep the application awake.
TEST_F(PillViewTest, TheSpinnerTurnsOnlyWhileThePanelIsShown) {
    model.setPhase(PillModel::Phase::processing());
    // The rotation is found by objectName anywhere under the root, not only among visual items.
    const QObject* turn = root()->findChild<QObject*>(QStringLiteral("spinnerTurn"));
    ASSERT_NE(turn, nullptr);
    const auto turning = [turn] { return turn->property("running").toBool(); };
    // Loaded and in the processing phase but never shown, so the spinner must not run.
    EXPECT_FALSE(turning()) << "never shown";
    window.orderFront();
    // Bringing the window to the front must start the rotation.
    EXPECT_TRUE(testing::processEventsUntil(turning));
    window.orderOut();
    // Ordering the window out must stop it again.
    EXPECT_TRUE(testing::processEventsUntil([&] { return !turning(); }));
}

TEST(PillWindowTest, AFadeReportsItsEndAlsoWhenReplaced) {
    testing::useSoftwareRendering();
    QuickPanelWindow window(PillController::panelSize, Clicks::passThrough);
    window.setAlpha(0);
    // At alpha 0 and ordered to the front, the window counts as visible though it is transparent.
    window.orderFront();
    EXPECT_TRUE(window.isVisible());

    std::vector<QString> ended;
    window.animateAlpha(0, Duration(180), [&] { ended.push_back(QStringLiteral("out at %1").arg(window.alpha())); });
    // A second fade started before the first ends replaces it, and the first fade's callback runs
    // at once.
    window.animateAlpha(1, Duration(120), [&] { ended.push_back(QStringLiteral("in")); });
    EXPECT_EQ(window.alpha(), 1.0); // heading to
    // The first callback ran during the replacement and saw alpha 1, the new target, not its own
    // 0.
    EXPECT_EQ(ended, std::vector<QString>{QStringLiteral("out at 1")});
    // The second fade ends on its own and calls back once.
    EXPECT_TRUE(testing::processEventsUntil([&] { return ended.size() == 2; }));
    // The view's opacity ends at the second fade's target.
    EXPECT_EQ(window.view().opacity(), 1.0);
    window.orderOut();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace tandemo
