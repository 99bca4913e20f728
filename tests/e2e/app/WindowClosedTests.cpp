// The application with its main window closed: once the window has been
// closed for the release delay (made short here), the window's process and
// the web engine's with it are gone, dictation still works on the session the
// page left, and "Open Tandemo" in the tray brings the page back, still signed
// in. A launch with no window to show loads nothing of the engine, nor of
// OpenGL, until the status menu opens on the way to the window, and the
// engine never loads into the application itself.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "DesktopWindows.h"
#include "ProcessTree.h"
#include "Tray.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QJsonObject>

#include <X11/keysym.h>

#include <csignal>

#include <gtest/gtest.h>

namespace {

using tandemo::testing::processEventsUntil;

// The process that shows the main window, by its name.
const QString windowProcess = QStringLiteral("tandemo-webapp");

// A private desktop with a tray, a microphone (nothing for setup to ask) and
// the service; the application signed in to nothing yet, setup already seen,
// no meeting detection.
class WindowClosed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
        ASSERT_TRUE(sound.start()) << sound.error().toStdString();
        ASSERT_TRUE(service.isRunning());
        ASSERT_TRUE(tray.isRunning());
        app.setPreference(QStringLiteral("setupShown"), true);
        app.setPreference(QStringLiteral("meetings.detect"), false);
    }

    tandemo::testing::DesktopSession desktop;
    tandemo::testing::PulseAudioFixture sound;
    tandemo::testing::ServiceProcess service;
    tandemo::testing::Tray tray{desktop};
    tandemo::testing::AppUnderTest app{desktop, service};
};

TEST_F(WindowClosed, TheEngineGoesDictationWorksAndThePageComesBackSignedIn) {
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});
    app.setPreference(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    app.setPreference(QStringLiteral("webApp.releaseDelay"), 2);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    ASSERT_FALSE(app.processesDoing(QStringLiteral("renderer")).empty()) << "the page runs in a process of its own";

    ASSERT_TRUE(app.closeMainWindow());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("web view: released"), 30000)) << app.logText().toStdString();
    EXPECT_TRUE(processEventsUntil([&] {
        return app.processesDoing(windowProcess).empty() && app.processesDoing(QStringLiteral("renderer")).empty() &&
               app.processesDoing(QStringLiteral("zygote")).empty();
    })) << "the window's process ended, and the engine's with it";
    EXPECT_EQ(app.logCount(QStringLiteral("ended unexpectedly")), 0) << app.logText().toStdString();

    QString failure;
    EXPECT_EQ(app.dictateIntoNewField(sound, QStringLiteral("Meet me at noon."), &failure),
              QStringLiteral("Meet me at noon."))
        << failure.toStdString();

    ASSERT_TRUE(tray.choose(app.pid(), QStringLiteral("Open Tandemo")));
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), tandemo::testing::withRoleAndName(QStringLiteral("push button"), QStringLiteral("Sign out"))))
        << "the page came back signed in";
    EXPECT_EQ(app.logCount(QStringLiteral("web view: started")), 2);
}

// Quitting while the page waits for an answer (an alert it shows): the
// window's process refuses the dialog, writes out the profile and ends with
// the application, at once rather than after the patience runs out; the next
// launch is still signed in.
TEST_F(WindowClosed, QuittingWithAPageDialogOpenEndsBothProcessesAndKeepsTheSession) {
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    ASSERT_TRUE(app.clickButton(QStringLiteral("Show an alert")));
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), tandemo::testing::withRoleAndName(QStringLiteral("push button"), QStringLiteral("OK"))))
        << "the page's alert did not show";
    const std::vector<pid_t> windowProcesses = app.processesDoing(windowProcess);
    ASSERT_EQ(windowProcesses.size(), 1u);

    ASSERT_TRUE(tray.choose(app.pid(), QStringLiteral("Quit Tandemo")));
    EXPECT_TRUE(app.waitForExit(10000)) << "the application waited out its patience";
    EXPECT_TRUE(app.exitedCleanly());
    EXPECT_EQ(::kill(windowProcesses.front(), 0), -1) << "the window's process outlived the application";
    EXPECT_EQ(app.logCount(QStringLiteral("did not end")), 0) << app.logText().toStdString();

    ASSERT_TRUE(app.start());
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), tandemo::testing::withRoleAndName(QStringLiteral("push button"), QStringLiteral("Sign out"))))
        << "signed out after the restart";
}

// The libraries of the web engine and of a software OpenGL stack that
// process `pid` has loaded.
QStringList heavyLibraries(qint64 pid) {
    QStringList heavy;
    for (const QString& file : tandemo::testing::mappedFiles(pid_t(pid)))
        if (file.contains(QLatin1String("libQt6WebEngine")) || file.contains(QLatin1String("/dri/")) ||
            file.contains(QLatin1String("libLLVM")))
            heavy << file;
    return heavy;
}

// As after a restart into an update with the main window closed: the launch
// starts no window process. Opening the status menu prepares one, its window
// hidden, which goes again when the menu closes without opening it; the window opened
// from the menu comes with the engine in its own process. Killed while the
// window shows, that process comes back at the next "Open Tandemo".
TEST_F(WindowClosed, TheWebEngineLoadsOnlyOnTheWayToTheWindow) {
    app.setPreference(QStringLiteral("webApp.releaseDelay"), 2);
    ASSERT_TRUE(app.start({}, {QStringLiteral("--reopen=")}));
    std::optional<tandemo::testing::AccessibleElement> menu = tray.openMenu(app.pid());
    ASSERT_TRUE(menu) << "the status menu opens once the launch is done" << app.logText().toStdString();

    EXPECT_TRUE(heavyLibraries(app.pid()).isEmpty()) << heavyLibraries(app.pid()).join(u' ').toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return app.processesDoing(windowProcess).size() == 1; }))
        << "the open menu prepares the window's process";
    EXPECT_EQ(app.logCount(QStringLiteral("web view: the window's process started")), 1) << "none before the menu";
    tandemo::testing::DesktopWindows windows(desktop.display());
    EXPECT_FALSE(windows.shown(QByteArrayLiteral("Tandemo"))) << "the prepared window stays hidden";

    desktop.typeChord({XK_Escape});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("web view: the window's process ended"), 30000))
        << app.logText().toStdString();
    EXPECT_TRUE(processEventsUntil([&] {
        return app.processesDoing(windowProcess).empty() && app.processesDoing(QStringLiteral("renderer")).empty();
    })) << "the menu closed without opening the window: the prepared engine went";

    menu = tray.openMenu(app.pid());
    ASSERT_TRUE(menu) << app.logText().toStdString();
    ASSERT_TRUE(tray.click(*menu, QStringLiteral("Open Tandemo")));
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(app.pid(), tandemo::testing::isFocusedTextField))
        << "the sign-in page shows";
    const std::vector<pid_t> shownBy = app.processesDoing(windowProcess);
    ASSERT_EQ(shownBy.size(), 1u);
    EXPECT_EQ(app.logCount(QStringLiteral("web view: started")), 2)
        << "the window shows the engine its menu prepared, not one started again";
    tandemo::testing::screenshot(QStringLiteral("window-from-the-tray"));
    EXPECT_FALSE(heavyLibraries(shownBy.front()).isEmpty()) << "the engine came with the window, in its process";
    EXPECT_TRUE(heavyLibraries(app.pid()).filter(QStringLiteral("WebEngine")).isEmpty());

    ::kill(shownBy.front(), SIGKILL);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("web view: the window's process ended unexpectedly"), 15000));
    menu = tray.openMenu(app.pid());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(tray.click(*menu, QStringLiteral("Open Tandemo")));
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(app.pid(), tandemo::testing::isFocusedTextField))
        << "the page came back in a new process";
}

} // namespace
