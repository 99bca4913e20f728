// AT-SPI against real applications (GTK through zenity, Qt through the probe)
// on a private desktop with a window manager and the accessibility bus.
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "linux/x11/ProbeProcess.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/WindowList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace tandemo::atspi {
namespace {

using testing::DesktopSession;
using testing::ProbeProcess;
using testing::processEventsUntil;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop;

// The probe program's path, fixed at build time. It is started with a mode ("lineedit", "web" or
// "keys") and a window title, and prints "ready" once its window is up.
const QString probe = QStringLiteral(TANDEMO_DESKTOP_PROBE);

// What focusOf saw. A field that was never read stays nullopt, so a comparison tells "not found"
// apart from false; the defaulted == lets EXPECT_EQ compare whole results.
struct FocusSeen {
    std::optional<QString> role;
    std::optional<bool> editable;
    std::optional<bool> selectionSettable;
    bool operator==(const FocusSeen&) const = default;
};

// gtest finds this printer through argument-dependent lookup, so a failed EXPECT_EQ prints the
// fields; "-" marks a field that was never read.
void PrintTo(const FocusSeen& focus, std::ostream* out) {
    *out << "role " << focus.role.value_or(QStringLiteral("-")).toStdString() << ", editable "
         << (focus.editable ? (*focus.editable ? "true" : "false") : "-") << ", selection settable "
         << (focus.selectionSettable ? (*focus.selectionSettable ? "true" : "false") : "-");
}

class AccessibilityTest : public ::testing::Test {
protected:
    // Every test needs the private desktop. If it did not start, the test stops with the desktop's
    // error instead of waiting in vain.
    void SetUp() override { ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString(); }

    // Polls the X11 window list, running Qt events between checks, until the active window belongs
    // to pid. It returns false if the list cannot be opened or the wait gives up; zenity prints no
    // "ready" line, so its tests wait this way.
    static bool waitUntilActive(qint64 pid) {
        auto windows = x11::WindowList::open();
        return windows && processEventsUntil([&] {
                   auto active = windows->activeWindow();
                   return active && active->pid == pid;
               });
    }

    // The focus of `pid` (or of the desktop) once the application has
    // published it on the accessibility bus.
    FocusSeen focusOf(std::optional<qint64> pid, const QString& expectedRole) {
        FocusSeen focus;
        // Applications publish their focus on the bus some time after they start, so this polls
        // until the role matches. If the wait times out, focus holds the last sample (or nothing),
        // and the caller's comparison fails and prints it.
        processEventsUntil([&] {
            const Focus found = accessibility.focusedElement(pid);
            if (!found.element) return false;
            const AccessibleElement& element = *found.element;
            focus = {element.role(), element.isEditable(), element.isSelectionSettable()};
            return focus.role == expectedRole;
        });
        return focus;
    }

    // Gives the name that windowTitles takes for a pid, "pid.<n>"; the window-title test builds
    // the same form.
    AtspiAccessibility accessibility{[](qint64 pid) { return QStringLiteral("pid.%1").arg(pid); }};
};

TEST_F(AccessibilityTest, TheFocusedEntryOfAGtkApplicationIsAnEditableTextField) {
    ProbeProcess zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=GTK field")});
    ASSERT_TRUE(waitUntilActive(zenity.pid()));
    const FocusSeen textField{QStringLiteral("AXTextField"), true, true};
    EXPECT_EQ(focusOf(zenity.pid(), QStringLiteral("AXTextField")), textField);
    // nullopt asks for the desktop's focus rather than one process's; while zenity is active, it
    // must be the same field.
    EXPECT_EQ(focusOf(std::nullopt, QStringLiteral("AXTextField")), textField) << "the desktop's focus";
}

TEST_F(AccessibilityTest, TheFocusedLineEditOfAQtApplicationIsAnEditableTextField) {
    ProbeProcess edit(probe, {QStringLiteral("lineedit"), QStringLiteral("Qt field")});
    ASSERT_TRUE(edit.waitForLine(QStringLiteral("ready")));
    EXPECT_EQ(focusOf(edit.pid(), QStringLiteral("AXTextField")),
              (FocusSeen{QStringLiteral("AXTextField"), true, true}));
}

TEST_F(AccessibilityTest, TheFocusedFieldOfAWebPageIsFoundInsideItsFocusedView) {
    // The view holding the page has the focus as well as the field inside it.
    ProbeProcess web(probe, {QStringLiteral("web"), QStringLiteral("Web field")});
    // The web view gets a 60-second wait instead of the default.
    ASSERT_TRUE(web.waitForLine(QStringLiteral("ready"), 60000));
    const FocusSeen focus = focusOf(web.pid(), QStringLiteral("AXTextField"));
    EXPECT_EQ(focus.role, QStringLiteral("AXTextField"));
    // Only role and editability are checked here; selection settability is left out.
    EXPECT_EQ(focus.editable, true) << "so dictation pastes into it";
}

TEST_F(AccessibilityTest, AFocusedButtonIsNoTextInput) {
    ProbeProcess zenity(QStringLiteral("zenity"), {QStringLiteral("--question"), QStringLiteral("--text=Go?")});
    ASSERT_TRUE(waitUntilActive(zenity.pid()));
    // A button must report itself as neither editable nor having a settable selection, so it is
    // never taken for a text input.
    EXPECT_EQ(focusOf(zenity.pid(), QStringLiteral("AXButton")), (FocusSeen{QStringLiteral("AXButton"), false, false}));
}

TEST_F(AccessibilityTest, NothingTellsTheFocusOfAnApplicationOffTheBusOrOfThisProcess) {
    // No application on the bus has pid 999999, and the test's own process is excluded as well:
    // both give unknown, not none.
    EXPECT_EQ(accessibility.focusedElement(qint64(999999)).kind, Focus::Kind::unknown);
    EXPECT_EQ(accessibility.focusedElement(QCoreApplication::applicationPid()).kind, Focus::Kind::unknown);
}

// Where no window is active, nothing has the focus; an application whose
// active window shows no focused element inside keeps its focus to itself (as
// Chromium does with its page until asked for more).
TEST_F(AccessibilityTest, AnActiveWindowWithoutAFocusedElementTellsNothingOfTheFocus) {
    // Starts from `element`, so the first check is not assumed to pass. Returns the last kind
    // seen, so on timeout the expectation prints what came back instead.
    const auto kindOnceItIs = [&](std::optional<qint64> pid, Focus::Kind expected) {
        Focus::Kind kind = Focus::Kind::element;
        processEventsUntil([&] { return (kind = accessibility.focusedElement(pid).kind) == expected; });
        return kind;
    };
    // Before any probe has opened a window, no window is active, so the answer is none.
    EXPECT_EQ(kindOnceItIs(std::nullopt, Focus::Kind::none), Focus::Kind::none) << "no window is active";

    ProbeProcess keys(probe, {QStringLiteral("keys"), QStringLiteral("No field")});
    ASSERT_TRUE(keys.waitForLine(QStringLiteral("ready")));
    // The "keys" probe has a window but no focused element inside it, so the desktop's focus is
    // unknown rather than none.
    EXPECT_EQ(kindOnceItIs(std::nullopt, Focus::Kind::unknown), Focus::Kind::unknown)
        << "its window never showed as active on the bus";
    EXPECT_EQ(accessibility.focusedElement(keys.pid()).kind, Focus::Kind::unknown);
}

TEST_F(AccessibilityTest, KeysCanBeObservedAndSynthesisedSoTheProcessIsTrusted) {
    EXPECT_TRUE(accessibility.isProcessTrusted());
    // Observing and synthesising keys both work on this desktop; resetting the trust record then
    // has nothing to report and gives nullopt.
    EXPECT_TRUE(accessibility.probeTrust());
    EXPECT_EQ(accessibility.resetTrustRecord(QStringLiteral("org.example.Tandemo")), std::nullopt);
}

TEST_F(AccessibilityTest, WindowTitlesAreThoseOfTheApplicationsWindows) {
    ProbeProcess call(probe, {QStringLiteral("keys"), QStringLiteral("Weekly sync – Google Meet")});
    ASSERT_TRUE(call.waitForLine(QStringLiteral("ready")));
    ProbeProcess other(probe, {QStringLiteral("keys"), QStringLiteral("Notes")});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));

    // Only the call window's title comes back, though the "Notes" probe window is open too; an id
    // with no running application gives an empty list.
    EXPECT_EQ(accessibility.windowTitles(QStringLiteral("pid.%1").arg(call.pid())),
              QStringList{QStringLiteral("Weekly sync – Google Meet")});
    EXPECT_TRUE(accessibility.windowTitles(QStringLiteral("org.example.NotRunning")).isEmpty());
}

TEST_F(AccessibilityTest, ManualAccessibilitySwitchesTheDesktopsAccessibilityOn) {
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    // Reads the accessibility bus's IsEnabled property through the D-Bus properties interface; any
    // D-Bus error counts as off.
    auto isEnabled = [&] {
        QDBusReply<QDBusVariant> reply =
            status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
        return reply.isValid() && reply.value().variant().toBool();
    };
    // Setting AXManualAccessibility switches the desktop's accessibility on;
    // AXEnhancedUserInterface is refused and gives false.
    EXPECT_TRUE(accessibility.setApplicationAttribute(1, QStringLiteral("AXManualAccessibility"), true));
    EXPECT_TRUE(isEnabled());
    EXPECT_FALSE(accessibility.setApplicationAttribute(1, QStringLiteral("AXEnhancedUserInterface"), true));
}

TEST_F(AccessibilityTest, QtPublishesItsTreeOnlyIfSwitchedOnBeforeItStartedAndGtkAlways) {
    // Started without the variable that makes Qt publish regardless.
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    using P = TreePublishing;
    ProbeProcess before(probe, {QStringLiteral("lineedit"), QStringLiteral("Before")});
    ASSERT_TRUE(before.waitForLine(QStringLiteral("ready")));
    ProbeProcess zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=GTK field")});
    ASSERT_TRUE(waitUntilActive(zenity.pid()));
    // GTK publishes its tree without being asked, so zenity's tree shows up once its window is
    // active.
    EXPECT_TRUE(processEventsUntil([&] { return accessibility.applicationTrees({zenity.pid()}).front().published; }));
    // The Qt probe started before the switch is reported as deciding at start and stays
    // unpublished.
    EXPECT_EQ(accessibility.applicationTrees({before.pid(), zenity.pid()}),
              (std::vector<ApplicationTree>{{P::decidesAtStart, false}, {P::always, true}}));

    // A Qt probe started after the switch publishes its tree, while the earlier one still does
    // not: Qt decides only when it starts.
    ASSERT_TRUE(accessibility.switchOnApplicationTrees());
    ProbeProcess after(probe, {QStringLiteral("lineedit"), QStringLiteral("After")});
    ASSERT_TRUE(after.waitForLine(QStringLiteral("ready")));
    EXPECT_TRUE(processEventsUntil([&] { return accessibility.applicationTrees({after.pid()}).front().published; }));
    EXPECT_EQ(accessibility.applicationTrees({before.pid(), after.pid()}),
              (std::vector<ApplicationTree>{{P::decidesAtStart, false}, {P::decidesAtStart, true}}));
}

} // namespace
} // namespace tandemo::atspi
