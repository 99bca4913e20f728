// The X11 backends against a real X server (Xvfb) with a window manager.
#include "core/dictation/Inserter.h"
#include "core/permissions/Permissions.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePaths.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "linux/x11/ProbeProcess.h"
#include "platform/KeyEvents.h"
#include "platform/linux/clipboard/QtPasteboard.h"
#include "platform/linux/keys/KeyTranslation.h"
#include "platform/linux/x11/FloatingPanel.h"
#include "platform/linux/x11/WindowList.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeyEvents.h"
#include "platform/linux/x11/X11KeySynth.h"
#include "platform/linux/x11/X11Workspace.h"
#include "platform/qt/QtScheduler.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QWindow>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool …) would replace.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tandemo::x11 {
namespace {

using keys::KeyTranslator;
using testing::DesktopSession;
using testing::ProbeProcess;
using testing::processEventsUntil;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = true, .accessibilityBus = false});

const QString probe = QStringLiteral(TANDEMO_DESKTOP_PROBE);

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString(); }

    // Waits until the window manager reports a window of `pid` as active.
    static bool waitUntilActive(qint64 pid) {
        auto windows = WindowList::open();
        return windows && processEventsUntil([&] {
                   auto active = windows->activeWindow();
                   return active && active->pid == pid;
               });
    }
};

using Type = KeyEvent::Type;

TEST_F(X11DesktopTest, KeysAnotherClientTypesReachTheGlobalMonitorsTranslated) {
    X11KeyEvents keys([] { return false; });
    std::vector<KeyEvent> seen;
    auto token = keys.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); });
    ASSERT_TRUE(token.has_value());

    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    ASSERT_TRUE(desktop.typeChord({XK_Alt_L}));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    // Right Alt goes up while Left Alt is still held.
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_L, true));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_L, false));
    ASSERT_TRUE(desktop.typeChord({XK_Super_R}));
    ASSERT_TRUE(desktop.typeChord({XK_Escape}));
    ASSERT_TRUE(desktop.typeChord({XK_a}));

    const std::vector<KeyEvent> expected{
        {Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
        {Type::flagsChanged, 58, ModifierMask::option},
        {Type::flagsChanged, 58, 0},
        {Type::flagsChanged, KeyCode::rightOption, 0},
        {Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
        {Type::flagsChanged, 58, ModifierMask::option},
        {Type::flagsChanged, KeyCode::rightOption, 0},
        {Type::flagsChanged, 58, 0},
        {Type::flagsChanged, KeyCode::rightCommand, ModifierMask::command},
        {Type::flagsChanged, KeyCode::rightCommand, 0},
        {Type::keyDown, KeyCode::escape, 0},
        {Type::keyDown, KeyTranslator::otherKey, 0},
    };
    EXPECT_TRUE(processEventsUntil([&] { return seen.size() >= expected.size(); }));
    EXPECT_EQ(seen, expected);

    // A removed monitor hears nothing more.
    keys.removeMonitor(*token);
    desktop.typeChord({XK_Escape});
    auto later = keys.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); });
    desktop.typeChord({XK_b});
    EXPECT_TRUE(processEventsUntil([&] { return seen.size() > expected.size(); }));
    ASSERT_EQ(seen.size(), expected.size() + 1);
    EXPECT_EQ(seen.back(), (KeyEvent{Type::keyDown, KeyTranslator::otherKey, 0}));
    keys.removeMonitor(*later);
}

TEST_F(X11DesktopTest, MonitorsReinstalledFromAHandlerKeepWorking) {
    X11KeyEvents keys([] { return false; });
    std::vector<KeyEvent> seen;
    KeyEvents::MonitorToken current = 0;
    std::function<void(const KeyEvent&)> handler = [&](const KeyEvent& event) {
        seen.push_back(event);
        // As the hotkey monitor does when trust changes: remove everything, add again.
        keys.removeMonitor(current);
        current = keys.addGlobalMonitor(handler).value_or(0);
    };
    current = keys.addGlobalMonitor(handler).value_or(0);
    ASSERT_NE(current, 0u);

    desktop.typeChord({XK_Escape});
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }));
    desktop.typeChord({XK_Escape});
    desktop.typeChord({XK_Escape});
    EXPECT_TRUE(processEventsUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, std::vector<KeyEvent>(3, KeyEvent{Type::keyDown, KeyCode::escape, 0}));
}

TEST_F(X11DesktopTest, KeysKeepArrivingWhileAnotherApplicationGrabsTheKeyboard) {
    ProbeProcess grabber(probe, {QStringLiteral("grab"), QStringLiteral("Grabber")});
    ASSERT_TRUE(grabber.waitForLine(QStringLiteral("ready")));
    X11KeyEvents keys([] { return false; });
    std::vector<KeyEvent> seen;
    keys.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); });

    desktop.typeChord({XK_Super_R});
    const std::vector<KeyEvent> expected{{Type::flagsChanged, KeyCode::rightCommand, ModifierMask::command},
                                         {Type::flagsChanged, KeyCode::rightCommand, 0}};
    EXPECT_TRUE(processEventsUntil([&] { return seen.size() >= expected.size(); }));
    EXPECT_EQ(seen, expected);
    // The grabbing application got the key too: nothing was taken from it.
    desktop.typeChord({XK_x});
    EXPECT_EQ(grabber.waitForLine(QStringLiteral("keys:")), QStringLiteral("X"));
}

TEST_F(X11DesktopTest, KeysForTheApplicationsOwnWindowGoToTheLocalMonitorsOnly) {
    X11KeyEvents keys;
    std::vector<KeyEvent> global, local;
    keys.addGlobalMonitor([&](const KeyEvent& event) { global.push_back(event); });
    keys.addLocalMonitor([&](const KeyEvent& event) { local.push_back(event); });

    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &window; }));

    // (Alt+Escape belongs to the window manager.)
    desktop.sendKey(XK_Alt_R, true);
    desktop.typeChord({XK_a});
    desktop.sendKey(XK_Alt_R, false);
    desktop.typeChord({XK_Escape});
    const std::vector<KeyEvent> expected{
        {Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
        {Type::keyDown, KeyTranslator::otherKey, ModifierMask::option},
        {Type::flagsChanged, KeyCode::rightOption, 0},
        {Type::keyDown, KeyCode::escape, 0},
    };
    EXPECT_TRUE(processEventsUntil([&] { return local.size() >= expected.size(); }));
    EXPECT_EQ(local, expected);
    EXPECT_TRUE(global.empty());

    // Once another application has the focus, the same keys are global again.
    window.hide();
    ProbeProcess other(probe, {QStringLiteral("keys"), QStringLiteral("Other")});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(processEventsUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    desktop.typeChord({XK_Escape});
    EXPECT_TRUE(processEventsUntil([&] { return !global.empty(); }));
    EXPECT_EQ(global, (std::vector<KeyEvent>{{Type::keyDown, KeyCode::escape, 0}}));
    EXPECT_EQ(local.size(), expected.size());
}

TEST_F(X11DesktopTest, TheServersFocusSaysWhereTheNextKeyGoesBeforeQtKnows) {
    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &window; }));
    QWindow inner(&window); // a window inside the top-level one, as toolkits make
    inner.resize(50, 50);
    inner.show();

    ProbeProcess other(probe, {QStringLiteral("keys"), QStringLiteral("Other")});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(waitUntilActive(other.pid()));
    auto windows = WindowList::open();
    const auto otherWindow = windows->activeWindow();
    ASSERT_TRUE(otherWindow.has_value());

    const auto connection = Connection::open();
    ASSERT_TRUE(connection);
    Display* display = connection->display();
    const std::vector<unsigned long> own{window.winId()};
    struct Case {
        const char* focus;
        Window target;
        bool ours;
    };
    const Case cases[] = {
        {"our window", Window(window.winId()), true},
        {"a window inside ours", Window(inner.winId()), true},
        {"another application", Window(otherWindow->id), false},
        {"nobody", Window(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // Moved at the server only: no Qt event runs before the question.
        XSetInputFocus(display, c.target, RevertToParent, CurrentTime);
        XSync(display, False);
        EXPECT_EQ(inputFocusIsIn(display, own), c.ours);
    }
}

TEST_F(X11DesktopTest, APasteLandsInAQtLineEdit) {
    ProbeProcess edit(probe, {QStringLiteral("lineedit"), QStringLiteral("Qt field")});
    ASSERT_TRUE(edit.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(waitUntilActive(edit.pid()));

    clipboard::QtPasteboard pasteboard;
    pasteboard.clear();
    pasteboard.setText(QStringLiteral("Grüße aus Tandemo — 42"));
    X11KeySynth().postPaste();
    desktop.typeChord({XK_Return});
    EXPECT_EQ(edit.waitForLine(QStringLiteral("text:")), QStringLiteral("Grüße aus Tandemo — 42"));
}

TEST_F(X11DesktopTest, AnApplicationTooBusyToPasteAtOnceGetsTheDictationAndThenTheClipboardBack) {
    // The field's application handles the paste chord 1.5 s late, as on a
    // loaded machine: the inserter must not put the old clipboard back first.
    ProbeProcess edit(probe, {QStringLiteral("busy-lineedit"), QStringLiteral("Busy field"), QStringLiteral("1500")});
    ASSERT_TRUE(edit.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(waitUntilActive(edit.pid()));

    clipboard::QtPasteboard pasteboard;
    pasteboard.clear();
    pasteboard.setText(QStringLiteral("kept on the clipboard"));
    fakes::FakeAccessibility accessibility;
    accessibility.trusted = true;
    fakes::FakeWorkspace workspace;
    workspace.frontmost = RunningApplication{edit.pid(), QStringLiteral("probe"), QStringLiteral("Probe")};
    accessibility.focus[edit.pid()] = fakes::FakeElement{"AXTextField", std::nullopt, std::nullopt};
    fakes::FakeMicrophone microphone;
    fakes::FakeApplication application;
    fakes::FakeAppInfo appInfo;
    fakes::FakePaths paths;
    QtScheduler scheduler;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, scheduler}};
    X11KeySynth keySynth;
    Inserter inserter{{accessibility, pasteboard, keySynth, workspace, permissions, scheduler}};

    ASSERT_EQ(inserter.insert(QStringLiteral("Dictated on a busy machine")), Inserter::Outcome::pasted);
    desktop.typeChord({XK_Return});
    EXPECT_EQ(edit.waitForLine(QStringLiteral("text:")), QStringLiteral("Dictated on a busy machine"));
    const auto clipboardText = [&] {
        const auto items = pasteboard.snapshot();
        for (const auto& item : items)
            for (const auto& [type, data] : item.representations)
                if (type == QLatin1String(Pasteboard::plainTextType)) return QString::fromUtf8(data);
        return QString();
    };
    EXPECT_TRUE(processEventsUntil([&] { return clipboardText() == u"kept on the clipboard"; }))
        << clipboardText().toStdString();
}

TEST_F(X11DesktopTest, APasteLandsInAGtkEntry) {
    ProbeProcess zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=GTK field")});
    ASSERT_TRUE(processEventsUntil([&] {
        auto windows = WindowList::open();
        auto active = windows ? windows->activeWindow() : std::nullopt;
        return active && active->pid == zenity.pid();
    }));

    clipboard::QtPasteboard pasteboard;
    pasteboard.clear();
    pasteboard.setText(QStringLiteral("Grüße aus Tandemo — 42"));
    pasteboard.setData(QString::fromLatin1(clipboard::QtPasteboard::transientType), {});
    X11KeySynth().postPaste();
    desktop.typeChord({XK_Return});
    ASSERT_TRUE(processEventsUntil([&] { return zenity.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(zenity.process().readAllStandardOutput()).trimmed(),
              QStringLiteral("Grüße aus Tandemo — 42"));
}

// Lets go of the key that types `keysym` after `delay`, from another thread,
// as the user's hand does while the application is busy pasting.
std::thread letGoLater(unsigned long keysym, std::chrono::milliseconds delay) {
    return std::thread([keysym, delay] {
        std::this_thread::sleep_for(delay);
        Display* display = XOpenDisplay(nullptr);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    });
}

TEST_F(X11DesktopTest, ThePasteChordCarriesOnlyItsOwnModifiersWhateverTheUserHolds) {
    using namespace std::chrono_literals;
    struct Case {
        const char* hand;
        unsigned long keysym;
        std::optional<std::chrono::milliseconds> letGoAfter; // nothing: held past the paste
    };
    const Case cases[] = {
        {"a tap on Right Alt that ends during the paste", XK_Alt_R, 120ms},
        {"Right Alt held on", XK_Alt_R, std::nullopt},
        {"Shift held on", XK_Shift_L, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hand);
        ProbeProcess window(probe, {QStringLiteral("keys"), QStringLiteral("Notes")});
        ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
        ASSERT_TRUE(waitUntilActive(window.pid()));
        ASSERT_TRUE(desktop.sendKey(c.keysym, true));
        std::thread hand;
        if (c.letGoAfter) hand = letGoLater(c.keysym, *c.letGoAfter);
        X11KeySynth().postPaste();
        if (hand.joinable()) hand.join();
        EXPECT_EQ(window.waitForLine(QStringLiteral("keys:")), QStringLiteral("Ctrl+V"));
        desktop.sendKey(c.keysym, false); // the user's hand comes up at last
    }
}

TEST_F(X11DesktopTest, APasteLandsInAGtkEntryWhileTheDictationKeyIsHeld) {
    ProbeProcess zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=GTK field")});
    ASSERT_TRUE(processEventsUntil([&] {
        auto windows = WindowList::open();
        auto active = windows ? windows->activeWindow() : std::nullopt;
        return active && active->pid == zenity.pid();
    }));
    clipboard::QtPasteboard pasteboard;
    pasteboard.clear();
    pasteboard.setText(QStringLiteral("Meet me at noon."));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    X11KeySynth().postPaste();
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    desktop.typeChord({XK_Return});
    ASSERT_TRUE(processEventsUntil([&] { return zenity.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(zenity.process().readAllStandardOutput()).trimmed(),
              QStringLiteral("Meet me at noon."));
}

TEST_F(X11DesktopTest, ATerminalGetsTheTerminalChord) {
    struct Case {
        const char* resourceName;
        const char* expectedChord;
    };
    for (const Case& c : {Case{"kitty", "Ctrl+Shift+V"}, Case{"notes", "Ctrl+V"}}) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("RESOURCE_NAME"), QString::fromLatin1(c.resourceName));
        ProbeProcess window(probe, {QStringLiteral("keys"), QString::fromLatin1(c.resourceName)}, environment);
        ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
        ASSERT_TRUE(waitUntilActive(window.pid()));
        X11KeySynth().postPaste();
        EXPECT_EQ(window.waitForLine(QStringLiteral("keys:")), QString::fromLatin1(c.expectedChord)) << c.resourceName;
    }
}

TEST_F(X11DesktopTest, WindowsAndTheFrontmostApplicationComeFromTheWindowManager) {
    ProbeProcess first(probe, {QStringLiteral("keys"), QStringLiteral("Standup – Zoom Meeting ✓")});
    ASSERT_TRUE(first.waitForLine(QStringLiteral("ready")));
    ProbeProcess second(probe, {QStringLiteral("keys"), QStringLiteral("Notes")});
    ASSERT_TRUE(second.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(waitUntilActive(second.pid()));

    auto windows = WindowList::open();
    ASSERT_TRUE(windows && windows->hasWindowManager());
    QStringList titles;
    for (const ClientWindow& window : windows->clientWindows())
        if (window.pid == first.pid() || window.pid == second.pid()) titles << window.title.value_or(QString());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Standup – Zoom Meeting ✓"), QStringLiteral("Notes")}));

    X11Workspace workspace([&](qint64 pid) {
        return pid == second.pid() ? QStringLiteral("org.example.Notes") : QString();
    });
    auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, second.pid());
    EXPECT_EQ(front->id, QStringLiteral("org.example.Notes"));
    // No desktop entry names it: the class part of WM_CLASS does.
    EXPECT_EQ(front->name, QStringLiteral("tandemo-desktop-probe"));

    std::vector<qint64> running;
    for (const RunningApplication& application : workspace.runningApplications()) running.push_back(application.pid);
    EXPECT_EQ(running, (std::vector<qint64>{first.pid(), second.pid()}));
}

// The X11 view of a top-level window, through Qt's own connection.
class WindowProbe {
public:
    WindowProbe() : m_connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {}

    bool isViewable(const QWindow& window) const {
        const auto cookie = xcb_get_window_attributes(m_connection, xcb_window_t(window.winId()));
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(m_connection, cookie, nullptr), &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // Asks the window manager to show virtual desktop `index`.
    void switchToDesktop(std::uint32_t index) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = root;
        message.type = atom("_NET_CURRENT_DESKTOP");
        message.data.data32[0] = index;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name) const {
        const auto cookie = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* m_connection;
};

TEST_F(X11DesktopTest, FloatingPanelsFollowTheUserToEveryDesktop) {
    const WindowProbe windows;
    auto floating = [] {
        auto window = std::make_unique<QWindow>();
        window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window->resize(200, 50);
        return window;
    };
    const auto panel = floating();
    const CompositingManager compositing;
    const FloatingPanel onX11(*panel, compositing);
    const auto ordinary = floating();
    // Twice: hidden and shown again, it still follows.
    for (std::uint32_t other : {1u, 2u}) {
        SCOPED_TRACE(other);
        panel->show();
        ordinary->show();
        ASSERT_TRUE(processEventsUntil([&] { return windows.isViewable(*panel) && windows.isViewable(*ordinary); }));

        windows.switchToDesktop(other);
        ASSERT_TRUE(processEventsUntil([&] { return !windows.isViewable(*ordinary); })) << "the desktop did not change";
        EXPECT_TRUE(windows.isViewable(*panel));

        windows.switchToDesktop(0);
        ASSERT_TRUE(processEventsUntil([&] { return windows.isViewable(*ordinary); }));
        panel->hide();
        ordinary->hide();
        ASSERT_TRUE(processEventsUntil([&] { return !windows.isViewable(*panel); }));
    }
}

} // namespace
} // namespace tandemo::x11
