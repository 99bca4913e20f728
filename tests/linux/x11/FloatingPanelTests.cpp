// The dictation pill and the meeting island as real windows on an X desktop
// with a window manager, driven by their real controllers: the buttons take
// the clicks they should, a click never moves the keyboard focus away from the
// application the user types in, help tags show, and the desktop shows each
// panel's shape and nothing around it, with a compositing manager or without.
#include "core/dictation/Pill.h"
#include "core/meetings/MeetingPanel.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "fixtures/DesktopSession.h"
#include "platform/linux/x11/FloatingPanel.h"
#include "platform/linux/x11/WindowList.h"
#include "platform/qt/QtDesktop.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/IslandViewSupport.h"
#include "ui/views/ViewModule.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QToolTip>
#include <QWidget>
#include <QtQml/qqmlextensionplugin.h>

#include <X11/keysym.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool …) would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

Q_IMPORT_QML_PLUGIN(Tandemo_ViewsPlugin)

namespace tandemo {
namespace {

using testing::DesktopSession;
using testing::processEventsUntil;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = true, .accessibilityBus = false});

// The views draw as the application has them draw, chosen before the first view.
struct ViewRendering {
    ViewRendering() { chooseViewRendering(); }
} viewRendering;

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& matches) {
    if (matches(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, matches)) return found;
    return nullptr;
}

QQuickItem* named(QQuickWindow& window, const QString& objectName) {
    return findItem(window.contentItem(), [&](QQuickItem* item) { return item->objectName() == objectName; });
}

// An island button, by the text it shows.
QQuickItem* titled(QQuickWindow& window, const QString& text) {
    return findItem(window.contentItem(), [&](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == text && item->inherits("QQuickRectangle");
    });
}

// Where `item` is on the screen.
QRect onScreen(QQuickWindow& window, QQuickItem* item) {
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return scene.toAlignedRect().translated(window.position());
}

// The keyboard focus as the X server and the window manager know it.
struct Focus {
    unsigned long active = 0; // _NET_ACTIVE_WINDOW
    unsigned long input = 0;  // the X input focus
    bool operator==(const Focus&) const = default;
};

// The screen as the user sees it, read from the X server.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Whether the X input focus is in the active window (or a window inside
    // it): where the window manager has finished handing the focus over.
    bool focusSettled() const {
        const Focus now = focus();
        for (Window window = now.input; window != 0 && window != PointerRoot;) {
            if (window == now.active) return true;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            window = parent;
        }
        return false;
    }

    Focus focus() const {
        Focus focus;
        if (auto windows = x11::WindowList::open())
            if (auto active = windows->activeWindow()) focus.active = active->id;
        Window input = 0;
        int revertTo = 0;
        XGetInputFocus(m_display, &input, &revertTo);
        focus.input = input;
        return focus;
    }

    // The whole screen; also saved as <artifacts>/x11/<name>.png.
    QImage grab(const QString& name) const {
        const Window root = DefaultRootWindow(m_display);
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, root, &attributes);
        XImage* shot = XGetImage(m_display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!shot) return {};
        QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) image.setPixel(x, y, QRgb(XGetPixel(shot, x, y)) | 0xFF000000);
        XDestroyImage(shot);
        const QString folder = QStringLiteral(TANDEMO_ARTIFACTS_DIR "/x11");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

private:
    Display* m_display;
};

int lightness(QRgb pixel) { return qGray(pixel); }

class FloatingPanelTest : public ::testing::Test {
protected:
    FloatingPanelTest() {
        islandWindow.setOnOutlineChanged([this](const QRegion& outline) { islandOnX11.setOutline(outline); });
        pillWindow.setOnOutlineChanged([this](const QRegion& outline) { pillOnX11.setOutline(outline); });
        islandWindow.load(viewSource("MeetingIslandView"),
                          {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&island.model())},
                           {QStringLiteral("support"), QVariant::fromValue<QObject*>(&support)}});
        pillWindow.load(viewSource("PillView"),
                        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&pill.model())}});
        island.onAction = [this](const island::Action& action) { actions.push_back(action); };
        pill.model().onUndo = [this] { ++undos; };
    }
    void SetUp() override { ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString(); }
    // The views go before the models they draw.
    void TearDown() override {
        islandWindow.view().setSource({});
        pillWindow.view().setSource({});
    }

    // Clicks the middle of `item` as a user would, and lets the click arrive.
    void click(QQuickWindow& window, QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPoint centre = onScreen(window, item).center();
        ASSERT_TRUE(desktop.click(centre.x(), centre.y()));
    }
    // Waits until `window` is on screen and has drawn what it shows.
    static bool shown(QQuickWindow& window) {
        bool drawn = false;
        const auto connection =
            QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; });
        window.update(); // a frame from now on, whatever was drawn before
        const bool exposed = processEventsUntil([&] { return window.isExposed() && drawn; });
        QObject::disconnect(connection);
        // Positioners and the island's own size settle over a few frames.
        testing::processEventsUntil([] { return false; }, QDeadlineTimer(300));
        return exposed;
    }

    fakes::VirtualClock clock;
    QtScreens screens;
    x11::CompositingManager compositing;
    QuickIslandWindow islandWindow{MeetingPanelController::initialContentSize + QSize(36, 36), Clicks::received};
    x11::FloatingPanel islandOnX11{islandWindow.view(), compositing};
    MeetingPanelController island{{islandWindow, screens, clock, clock}};
    IslandViewSupport support{clock};
    QuickPanelWindow pillWindow{QSize(360, 120), Clicks::passThrough};
    x11::FloatingPanel pillOnX11{pillWindow.view(), compositing};
    fakes::FakeWorkspace workspace;
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    PillController pill{{pillWindow, screens, workspace, preferences, terms, clock}};
    std::vector<island::Action> actions;
    int undos = 0;
    Screen screen;
};

// A GTK text field in front, with the keyboard focus.
class GtkField {
public:
    GtkField() {
        m_zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Notes")});
        m_zenity.waitForStarted();
    }
    ~GtkField() {
        m_zenity.kill();
        m_zenity.waitForFinished(3000);
    }
    bool waitForFocus(const Screen& screen) {
        return processEventsUntil([&] {
            auto windows = x11::WindowList::open();
            auto active = windows ? windows->activeWindow() : std::nullopt;
            return active && active->pid == m_zenity.processId() && screen.focusSettled();
        });
    }
    // Presses Return, which ends zenity with the field's text on its output.
    QString text() {
        desktop.typeChord({XK_Return});
        if (!processEventsUntil([&] { return m_zenity.state() == QProcess::NotRunning; }))
            return QStringLiteral("(open)");
        return QString::fromUtf8(m_zenity.readAllStandardOutput()).trimmed();
    }

private:
    QProcess m_zenity;
};

TEST_F(FloatingPanelTest, IslandButtonsTakeClicksAndLeaveTheFocusWhereItWas) {
    GtkField field;
    ASSERT_TRUE(field.waitForFocus(screen));
    desktop.typeChord({XK_h});
    desktop.typeChord({XK_i});
    const Focus before = screen.focus();

    island.show(island::Prompt{DetectedCall{MeetingService::zoom, "Zoom", "us.zoom.xos"}, std::nullopt,
                               "Zoom is using the microphone"});
    ASSERT_TRUE(shown(islandWindow.view()));
    screen.grab(QStringLiteral("island-prompt"));
    click(islandWindow.view(), titled(islandWindow.view(), QStringLiteral("Transcribe")));
    ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 1; })) << "the click did not reach the island";
    EXPECT_TRUE(std::holds_alternative<island::Record>(actions.back()));
    click(islandWindow.view(), titled(islandWindow.view(), QStringLiteral("Not now")));
    ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<island::Dismiss>(actions.back()));

    // The recording row's help tag, once the pointer rests on it.
    island.show(island::Recording{"Standup", clock.now(), true, true});
    ASSERT_TRUE(shown(islandWindow.view()));
    QQuickItem* row = named(islandWindow.view(), QStringLiteral("recordingToggle"));
    ASSERT_NE(row, nullptr);
    const QPoint rowCentre = onScreen(islandWindow.view(), row).center();
    ASSERT_TRUE(desktop.movePointer(rowCentre.x(), rowCentre.y()));
    EXPECT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Tandemo is recording this meeting"));
    screen.grab(QStringLiteral("island-help-tag"));
    click(islandWindow.view(), row); // pins it open: Stop and Discard show
    click(islandWindow.view(), titled(islandWindow.view(), QStringLiteral("Stop & transcribe")));
    ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 3; }));
    EXPECT_TRUE(std::holds_alternative<island::Stop>(actions.back()));

    EXPECT_EQ(screen.focus(), before) << "a click on the island moved the keyboard focus";
    desktop.typeChord({XK_period});
    EXPECT_EQ(field.text(), QStringLiteral("hi.")) << "typing no longer reached the field";
}

TEST_F(FloatingPanelTest, ThePillsUndoTakesAClickAndLeavesTheFocusWhereItWas) {
    GtkField field;
    ASSERT_TRUE(field.waitForFocus(screen));
    const Focus before = screen.focus();

    pill.show(PillModel::Phase::undo(QStringLiteral("Cancelled")));
    ASSERT_TRUE(shown(pillWindow.view()));
    QQuickItem* dismiss = named(pillWindow.view(), QStringLiteral("dismissButton"));
    ASSERT_NE(dismiss, nullptr);
    const QPoint dismissCentre = onScreen(pillWindow.view(), dismiss).center();
    ASSERT_TRUE(desktop.movePointer(dismissCentre.x(), dismissCentre.y()));
    EXPECT_TRUE(processEventsUntil([] { return QToolTip::isVisible() && QToolTip::text() == u"Dismiss"; }));
    screen.grab(QStringLiteral("pill-undo"));
    click(pillWindow.view(), named(pillWindow.view(), QStringLiteral("undoButton")));
    EXPECT_TRUE(processEventsUntil([&] { return undos == 1; })) << "the click did not reach Undo";
    EXPECT_EQ(screen.focus(), before) << "a click on the pill moved the keyboard focus";
    desktop.typeChord({XK_o});
    desktop.typeChord({XK_k});
    EXPECT_EQ(field.text(), QStringLiteral("ok"));
}

// Samples of the screen around a panel's shape: `outside` just beyond its
// edges, `inside` within it, where the shape's own colour shows.
struct Samples {
    std::vector<QPoint> outside;
    QPoint inside;
};

Samples around(const QRect& shape) {
    return {{QPoint(shape.left() - 3, shape.center().y()), QPoint(shape.right() + 3, shape.center().y()),
             QPoint(shape.center().x(), shape.top() - 3), QPoint(shape.center().x(), shape.bottom() + 3)},
            QPoint(shape.left() + 7, shape.center().y())};
}

TEST_F(FloatingPanelTest, OnlyThePanelsShapeShowsWithAndWithoutACompositingManager) {
    // A white window behind the panels, as an open document would be.
    QWidget backdrop;
    backdrop.setPalette(QPalette(Qt::white));
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(0, 0, 1280, 800);
    backdrop.show();
    ASSERT_TRUE(processEventsUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); }));

    pill.show(PillModel::Phase::recording(false));
    island.show(island::Prompt{DetectedCall{MeetingService::zoom, "Zoom", "us.zoom.xos"}, std::nullopt,
                               "Zoom is using the microphone"});
    ASSERT_TRUE(shown(pillWindow.view()));
    ASSERT_TRUE(shown(islandWindow.view()));
    const auto shapes = [&] {
        return std::vector<std::pair<const char*, QRect>>{
            {"pill", onScreen(pillWindow.view(), named(pillWindow.view(), QStringLiteral("capsule")))},
            {"island", onScreen(islandWindow.view(), named(islandWindow.view(), QStringLiteral("island")))}};
    };
    const auto expectOnlyShapes = [&](const QString& picture) {
        const QImage image = screen.grab(picture);
        for (const auto& [name, shape] : shapes()) {
            SCOPED_TRACE(name);
            const Samples samples = around(shape);
            for (const QPoint& point : samples.outside)
                EXPECT_GT(lightness(image.pixel(point)), 180)
                    << "beside the shape at " << point.x() << "," << point.y();
            EXPECT_LT(lightness(image.pixel(samples.inside)), 80) << "the shape itself";
        }
    };

    {
        SCOPED_TRACE("without a compositing manager");
        ASSERT_FALSE(compositing.isRunning());
        expectOnlyShapes(QStringLiteral("panels-uncomposited"));
        // The island grows for another state; its window's shape follows.
        island.show(island::Sent{"Standup"});
        ASSERT_TRUE(shown(islandWindow.view()));
        clock.advance(MeetingPanelController::shrinkDelay);
        expectOnlyShapes(QStringLiteral("panels-uncomposited-sent"));
    }
    {
        SCOPED_TRACE("with a compositing manager");
        QProcess manager;
        manager.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(manager.waitForStarted());
        ASSERT_TRUE(processEventsUntil([&] { return compositing.isRunning(); })) << "xcompmgr was not noticed";
        EXPECT_TRUE(pillWindow.view().mask().isEmpty()) << "translucency needs no cut";
        testing::processEventsUntil([] { return false; }, QDeadlineTimer(500)); // its first frames
        expectOnlyShapes(QStringLiteral("panels-composited"));

        manager.terminate();
        ASSERT_TRUE(manager.waitForFinished(5000));
        ASSERT_TRUE(processEventsUntil([&] { return !compositing.isRunning(); }));
        EXPECT_FALSE(pillWindow.view().mask().isEmpty()) << "the cut is back once the compositing manager has gone";
    }
}

} // namespace
} // namespace tandemo
