// The floating panels in a Wayland session, on a real compositor: headless
// sway, a wlroots compositor, with two outputs and a bar along the bottom of
// each. The pill and the island are put there by the application's own
// controllers through the layer shell; the tests read where they are from
// screenshots of the outputs (grim) and click them with a virtual pointer, as
// a person would.
#include "VirtualPointer.h"
#include "ui/ViewRendering.h"
#include "core/dictation/Pill.h"
#include "core/meetings/MeetingPanel.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "fixtures/SwaySession.h"
#include "platform/linux/wayland/WaylandPanels.h"
#include "platform/qt/QtDesktop.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/IslandViewSupport.h"
#include "ui/views/ViewModule.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using testing::SwaySession;

// Started before main(), so the test's Qt application connects to it. A light
// bar keeps 30 points along the bottom of every output; the background is a
// plain blue on which the dark panels stand out.
SwaySession sway(QByteArrayLiteral("output * bg #3070b0 solid_color\ndefault_border none\n"
                                   "bar {\n  position bottom\n  height 30\n"
                                   "  colors {\n    background #e0e0e0\n    statusline #e0e0e0\n  }\n}\n"));
const bool clientOfSway = [] {
    qputenv("WAYLAND_DISPLAY", sway.display());
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    return true;
}();

constexpr int barHeight = 30;
// The second output, where the keyboard focus is.
const QString focused = QStringLiteral("HEADLESS-2");
const QRect focusedFrame(1280, 0, 1024, 768);
const QRect layout(0, 0, 2304, 800);

QImage screenshot(const QString& output) {
    QProcess grim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(sway.display()));
    grim.setProcessEnvironment(environment);
    grim.start(QStringLiteral("grim"), {QStringLiteral("-o"), output, QStringLiteral("-")});
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0) return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PNG");
}

// Whether a pixel is of a panel's fill: the near-black pill and island, or
// the dark red of the pill offering undo.
bool isPanelFill(QRgb pixel) {
    return qGray(pixel) < 40 || (qRed(pixel) > 100 && qGreen(pixel) < 70 && qBlue(pixel) < 80);
}

// The box of the panel's fill in `image` (output coordinates), above the bar;
// nothing when there is none. Rows with only a few such pixels (the pointer's
// arrow, which the compositor draws into the picture) do not count.
std::optional<QRect> darkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height() - barHeight; ++y) {
        QRect row;
        int dark = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (!isPanelFill(image.pixel(x, y))) continue;
            row |= QRect(x, y, 1, 1);
            ++dark;
        }
        if (dark >= 20) box |= row;
    }
    if (box.isNull()) return std::nullopt;
    return box;
}

void saveArtifact(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(TANDEMO_VIEW_ARTIFACTS);
    QDir().mkpath(folder);
    image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// A window the user works in, under the panels: it counts the clicks it gets.
class WorkWindow final : public QRasterWindow {
public:
    std::vector<QPoint> presses;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0xf4, 0xf4, 0xf4)); }
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
};

class WaylandPanels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::useSoftwareRendering();
        ASSERT_TRUE(sway.isRunning()) << sway.error().toStdString();
        // Once per process (each suite calls this): a second output to the
        // right, which gets the keyboard focus.
        static bool arranged = false;
        if (arranged) return;
        ASSERT_TRUE(sway.swaymsg({QStringLiteral("create_output")}));
        ASSERT_TRUE(sway.swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("position"),
                                  QStringLiteral("0"), QStringLiteral("0")}));
        ASSERT_TRUE(sway.swaymsg({QStringLiteral("output"), focused, QStringLiteral("resolution"),
                                  QStringLiteral("1024x768"), QStringLiteral("position"), QStringLiteral("1280"),
                                  QStringLiteral("0")}));
        ASSERT_TRUE(sway.swaymsg({QStringLiteral("focus"), QStringLiteral("output"), focused}));
        ASSERT_TRUE(testing::processEventsUntil([] { return QGuiApplication::screens().size() == 2; }));
        arranged = true;
    }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_TRUE(pointer.isReady());
        // The seat has a pointer now: a round trip on the application's own
        // connection lets it take one before the first click.
        auto* display = static_cast<wl_display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
        ASSERT_GE(wl_display_roundtrip(display), 0);
    }

    // Moves the pointer to `point` (layout coordinates), lets the application
    // see it arrive, and clicks there.
    void click(QPoint point) {
        ASSERT_TRUE(pointer.moveTo(point));
        testing::settle(100);
        ASSERT_TRUE(pointer.click());
    }

    // Shoots the focused output until `found` finds what it looks for there.
    template <class Found> QImage shootUntil(Found found) {
        QImage shot;
        testing::processEventsUntil([&] {
            shot = screenshot(focused);
            return !shot.isNull() && found(shot);
        }, QDeadlineTimer(10000));
        return shot;
    }

    testing::VirtualPointer pointer{sway.display(), layout};
    fakes::VirtualClock clock;
    QtScreens screens;
};

class PillOnWayland : public WaylandPanels {
protected:
    void SetUp() override {
        WaylandPanels::SetUp();
        window.load(viewSource("PillView"), {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&pill.model())}});
        window.setSurface(wayland::panelSurface(window.view(), QStringLiteral("capsule")));
    }
    // The view goes before the model it draws.
    void TearDown() override { window.view().setSource({}); }
    QQuickItem* capsule() { return testing::item(window.view().rootObject(), QStringLiteral("capsule")); }

    QuickPanelWindow window{PillController::panelSize, Clicks::passThrough};
    fakes::FakeWorkspace workspace;
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    PillController pill{{window, screens, workspace, preferences, terms, clock}};
};

TEST_F(PillOnWayland, SitsCentred28PointsAboveTheVisibleBottomOfTheFocusedOutput) {
    pill.show(PillModel::Phase::processing());
    const QImage shot = shootUntil([](const QImage& image) { return darkBox(image).has_value(); });
    saveArtifact(shot, QStringLiteral("pill-on-sway"));
    const std::optional<QRect> box = darkBox(shot);
    ASSERT_TRUE(box) << "no pill on the focused output";

    // The panel's bottom 28 points above the bar; the capsule in its middle.
    const int panelBottom = focusedFrame.height() - barHeight - PillController::marginAboveBottom;
    const int capsuleBottom = panelBottom - (PillController::panelSize.height() - 36) / 2;
    EXPECT_NEAR(box->bottom() + 1, capsuleBottom, 2);
    EXPECT_NEAR(box->height(), 36, 2);
    EXPECT_NEAR(box->center().x(), focusedFrame.width() / 2, 2);
    EXPECT_NEAR(box->width(), capsule()->width(), 2);
    // Nothing of it on the other output.
    EXPECT_FALSE(darkBox(screenshot(QStringLiteral("HEADLESS-1"))));

    pill.hide(Duration::zero());
    clock.advance(Duration::zero());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !window.isVisible(); }));
    EXPECT_FALSE(darkBox(shootUntil([](const QImage& image) { return !darkBox(image); })));
}

TEST_F(PillOnWayland, LetsClicksThroughExceptOnItsCapsuleWhileOfferingUndo) {
    WorkWindow work;
    work.show();
    // Tiled over the whole output.
    ASSERT_TRUE(testing::processEventsUntil([&] { return work.isExposed() && work.width() > 1000; }));
    int undos = 0;
    pill.model().onUndo = [&] { ++undos; };

    pill.show(PillModel::Phase::recording(false));
    std::optional<QRect> box = darkBox(shootUntil([](const QImage& image) { return darkBox(image).has_value(); }));
    ASSERT_TRUE(box);
    const QPoint capsuleCentre = focusedFrame.topLeft() + box->center();
    click(capsuleCentre);
    ASSERT_TRUE(testing::processEventsUntil([&] { return work.presses.size() == 1; }))
        << "the recording pill kept the click";

    pill.show(PillModel::Phase::undo(QStringLiteral("Removed 3 words")));
    testing::settle(800);  // the capsule's bounce (600 ms) and reshaping
    const QImage undoShot = shootUntil([](const QImage& image) { return darkBox(image).has_value(); });
    saveArtifact(undoShot, QStringLiteral("pill-undo-on-sway"));
    box = darkBox(undoShot);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->width(), capsule()->width(), 2);
    // The capsule keeps the click, even beside its buttons…
    click(focusedFrame.topLeft() + box->center());
    testing::settle(200);
    EXPECT_EQ(work.presses.size(), 1u) << "the undo capsule let a click through";
    // … and its Undo button takes it.
    const QPoint windowOrigin = focusedFrame.topLeft() + box->topLeft() - capsule()->mapToScene(QPointF(0, 0)).toPoint();
    QQuickItem* undoButton = testing::item(window.view().rootObject(), QStringLiteral("undoButton"));
    click(windowOrigin + testing::windowPoint(undoButton).toPoint());
    ASSERT_TRUE(testing::processEventsUntil([&] { return undos == 1; })) << "the Undo button took no click";
    // Inside the panel but beside the capsule: through to the window below.
    click(focusedFrame.topLeft() + QPoint(box->center().x(), box->top() - 8));
    ASSERT_TRUE(testing::processEventsUntil([&] { return work.presses.size() == 2; }));
    EXPECT_EQ(undos, 1);
    // The panel never took the keyboard.
    EXPECT_EQ(QGuiApplication::focusWindow(), &work);
}

class IslandOnWayland : public WaylandPanels {
protected:
    void SetUp() override {
        WaylandPanels::SetUp();
        panel.onAction = [this](const island::Action& action) { actions.push_back(action); };
        window.load(viewSource("MeetingIslandView"),
                    {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&panel.model())},
                     {QStringLiteral("support"), QVariant::fromValue<QObject*>(&support)}});
        window.setSurface(wayland::panelSurface(window.view(), QStringLiteral("island")));
    }
    void TearDown() override { window.view().setSource({}); }
    QQuickItem* island() { return testing::item(window.view().rootObject(), QStringLiteral("island")); }

    QuickIslandWindow window{MeetingPanelController::initialContentSize + QSize(36, 36), Clicks::received};
    MeetingPanelController panel{{window, screens, clock, clock}};
    IslandViewSupport support{clock};
    std::vector<island::Action> actions;
};

TEST_F(IslandOnWayland, HangsFromTheTopOfTheFocusedOutputAndTakesClicks) {
    WorkWindow work;
    work.show();
    // Tiled over the whole output.
    ASSERT_TRUE(testing::processEventsUntil([&] { return work.isExposed() && work.width() > 1000; }));
    const DetectedCall call{MeetingService::zoom, QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos")};
    panel.show(island::Prompt{call, std::nullopt, QStringLiteral("Zoom")});
    testing::settle(100);
    clock.advance(MeetingPanelController::shrinkDelay);
    // Shot once the window has its final size.
    QImage shot;
    std::optional<QRect> box;
    testing::processEventsUntil([&] {
        shot = screenshot(focused);
        box = darkBox(shot);
        return box && std::abs(box->width() - island()->width()) <= 2 &&
               std::abs(box->height() - island()->height()) <= 2;
    }, QDeadlineTimer(10000));
    saveArtifact(shot, QStringLiteral("island-on-sway"));
    ASSERT_TRUE(box) << "no island on the focused output";
    EXPECT_NEAR(box->top(), MeetingPanelController::topMargin, 2);
    EXPECT_NEAR(box->center().x(), focusedFrame.width() / 2, 2);
    EXPECT_NEAR(box->width(), island()->width(), 2);
    EXPECT_NEAR(box->height(), island()->height(), 2);
    EXPECT_FALSE(darkBox(screenshot(QStringLiteral("HEADLESS-1"))));

    // "Transcribe", where it shows on the screen.
    QQuickItem* buttons = testing::item(window.view().rootObject(), QStringLiteral("promptButtons"));
    QQuickItem* transcribe = nullptr;
    for (QQuickItem* button : buttons->childItems())
        if (button->isVisible() && button->property("text").toString() == QLatin1String("Transcribe")) transcribe = button;
    ASSERT_NE(transcribe, nullptr);
    const QPointF islandInWindow = island()->mapToScene(QPointF(0, 0));
    const QPoint windowOrigin = focusedFrame.topLeft() + box->topLeft() - islandInWindow.toPoint();
    click(windowOrigin + testing::windowPoint(transcribe).toPoint());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !actions.empty(); })) << "the island took no click";
    EXPECT_EQ(actions.front(), island::Action(island::Record{call}));
    EXPECT_TRUE(work.presses.empty());
    EXPECT_EQ(QGuiApplication::focusWindow(), &work);
}

} // namespace
} // namespace tandemo
