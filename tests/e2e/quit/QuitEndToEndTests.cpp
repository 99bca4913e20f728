// How the real application ends, on a private desktop with a tray, a virtual
// microphone and the service: "Quit Tandemo" from the tray, from the main
// window's menu or Ctrl+Q with the main window open ends the process and lets
// go of the microphone (and the main menu's "Check for Updates…" is offered
// as the tray's is); a meeting recording survives every way of ending (the
// user's quit, SIGTERM, sleep); the session survives a SIGTERM right after
// signing in; and logind (a stand-in on a private system bus) is held while a
// meeting records and released after.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/LogindFixture.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "media/Probe.h"

#include <QDir>
#include <QProcess>

#include <X11/keysym.h>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

namespace {

using tandemo::testing::AccessibleElement;
using tandemo::testing::AppUnderTest;
using tandemo::testing::findOnScreen;
using tandemo::testing::processEventsUntil;
using tandemo::testing::withRoleAndName;

const QString lock = QStringLiteral("shutdown:sleep Tandemo delay");

// One desktop for the whole suite: the accessibility bus is read through one
// connection per process.
struct Desktop {
    tandemo::testing::DesktopSession session;
    tandemo::testing::PulseAudioFixture sound;
    QProcess tray;
    std::unique_ptr<tandemo::testing::ServiceProcess> service;
    std::unique_ptr<tandemo::testing::ShownPopupMenus> popupMenus;

    QString start() {
        if (!session.isRunning()) return session.error();
        if (!sound.start()) return sound.error();
        tray.start(QStringLiteral("trayer"),
                   {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        if (!tray.waitForStarted()) return QStringLiteral("trayer did not start");
        service = std::make_unique<tandemo::testing::ServiceProcess>();
        popupMenus = std::make_unique<tandemo::testing::ShownPopupMenus>();
        return {};
    }
    ~Desktop() {
        popupMenus.reset();
        service.reset();
        tray.terminate();
        tray.waitForFinished(2000);
    }
};

class QuitEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = new Desktop;
        problem = new QString(desktop->start());
    }
    static void TearDownTestSuite() {
        delete desktop;
        delete problem;
    }
    void SetUp() override { ASSERT_TRUE(problem->isEmpty()) << problem->toStdString(); }

    // The application as a set-up user has it, without call detection.
    std::unique_ptr<AppUnderTest> makeApp() {
        auto app = std::make_unique<AppUnderTest>(desktop->session, *desktop->service);
        app->setPreference(QStringLiteral("setupShown"), true);
        app->setPreference(QStringLiteral("meetings.detect"), false);
        return app;
    }

    // Starts `app` and waits until its main window is on screen.
    static bool launch(AppUnderTest& app) {
        return app.start() && tandemo::testing::waitUntilOnScreen(
                                  app.pid(), withRoleAndName(QStringLiteral("frame"), QStringLiteral("Tandemo")));
    }

    // Opens the tray menu as a user does, with a click on the icon.
    static std::optional<AccessibleElement> openTrayMenu(const AppUnderTest& app) {
        std::optional<QRect> icon;
        if (!processEventsUntil([&] {
                return (icon = desktop->session.embeddedWindow(desktop->tray.processId(), app.pid())).has_value();
            }))
            return std::nullopt;
        desktop->session.click(icon->center().x(), icon->center().y());
        return desktop->popupMenus->next(app.pid(), QDeadlineTimer(10000));
    }

    // Clicks the item `title` of the open `menu`.
    static bool choose(const AccessibleElement& menu, const QString& title) {
        const std::optional<AccessibleElement> item = menu.child(title);
        const std::optional<QRect> place = item ? item->extents() : std::nullopt;
        return place && desktop->session.click(place->center().x(), place->center().y());
    }

    // Chooses `title` in the tray menu as a user does: a click on the icon,
    // then a click on the item.
    static bool chooseInTrayMenu(const AppUnderTest& app, const QString& title) {
        const std::optional<AccessibleElement> menu = openTrayMenu(app);
        return menu && choose(*menu, title);
    }

    // Clicks the element of `app` with this role and name once it is on screen.
    static bool clickOn(const AppUnderTest& app, const QString& role, const QString& name) {
        std::optional<QRect> place;
        processEventsUntil([&] {
            const std::optional<AccessibleElement> element = findOnScreen(app.pid(), withRoleAndName(role, name));
            return (place = element ? element->extents() : std::nullopt).has_value();
        });
        return place && desktop->session.click(place->center().x(), place->center().y());
    }

    // Ctrl+Q in the main window, as its user types it.
    static bool pressQuitKeys(const AppUnderTest& app) {
        std::optional<QRect> frame;
        processEventsUntil([&] {
            const auto window =
                findOnScreen(app.pid(), withRoleAndName(QStringLiteral("frame"), QStringLiteral("Tandemo")));
            return (frame = window ? window->extents() : std::nullopt).has_value();
        });
        if (!frame) return false;
        // A click on the empty end of the menu bar brings the window to the front.
        desktop->session.click(frame->right() - 40, frame->top() + 10);
        processEventsUntil([] { return false; }, QDeadlineTimer(300));
        return desktop->session.typeChord({XK_Control_L, XK_q});
    }

    // Whether process `pid` records from the sound server.
    static bool records(qint64 pid) {
        const std::optional<QByteArray> streams =
            desktop->sound.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
        return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
    }
    // Whether any program still records from the sound server (the virtual
    // microphone's own stream belongs to no program: its client is "-").
    static bool anyoneRecords() {
        const std::optional<QByteArray> streams =
            desktop->sound.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        if (!streams) return true;
        for (const QByteArray& line : streams->trimmed().split('\n'))
            if (line.split('\t').value(2, "-") != "-") return true;
        return false;
    }

    static void wait(int milliseconds) {
        processEventsUntil([] { return false; }, QDeadlineTimer(milliseconds));
    }

    // The files in the recording folder `id` of `app`, or in its one recording folder.
    static QStringList recordingFiles(const AppUnderTest& app, QString id = {}) {
        const QDir root(app.home(QStringLiteral("data/Tandemo/Meetings")));
        if (id.isEmpty()) {
            const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            if (folders.size() != 1) return {QStringLiteral("%1 folders").arg(folders.size())};
            id = folders.front();
        }
        return QDir(root.filePath(id)).entryList(QDir::Files, QDir::Name);
    }

    // The identifier of the recording that began last.
    static QString lastRecordingId(const AppUnderTest& app) {
        const QString log = app.logText();
        const QString start = QStringLiteral("meeting: recording ");
        const qsizetype at = log.lastIndexOf(start);
        return at < 0 ? QString() : log.mid(at + start.size()).section(u' ', 0, 0);
    }

    // Waits until the recording `id` of `app` holds `seconds` of microphone
    // sound: a busy machine may start a stream late, and a recording too
    // short to mix is dropped.
    static bool recordedFor(const AppUnderTest& app, const QString& id, double seconds) {
        const QString track = app.home(QStringLiteral("data/Tandemo/Meetings/%1/mic.aac").arg(id));
        return processEventsUntil([&] {
            const auto info = tandemo::media::probe(track.toStdString());
            return info.ok() && info.value().durationSeconds() >= seconds;
        });
    }

    static bool startRecordingFromTheTray(AppUnderTest& app) {
        const auto recordings = app.logText().count(QStringLiteral("meeting: recording "));
        return chooseInTrayMenu(app, QStringLiteral("Transcribe a Meeting")) && processEventsUntil([&] {
                   return app.logText().count(QStringLiteral("meeting: recording ")) > recordings;
               });
    }

    static Desktop* desktop;
    static QString* problem;
};

Desktop* QuitEndToEnd::desktop = nullptr;
QString* QuitEndToEnd::problem = nullptr;

TEST_F(QuitEndToEnd, SleepSavesTheMeetingAndTheTrayQuitEndsWithTheWindowOpen) {
    tandemo::testing::LogindFixture logind(5000);
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    const auto app = makeApp();
    ASSERT_TRUE(launch(*app)) << app->logText().toStdString();

    // Recording holds shutdown and sleep.
    ASSERT_TRUE(startRecordingFromTheTray(*app)) << app->logText().toStdString();
    EXPECT_TRUE(records(app->pid()));
    EXPECT_TRUE(logind.waitForEvent(QStringLiteral("inhibit ") + lock));
    EXPECT_EQ(logind.inhibitors().join(u'|'), lock);
    EXPECT_TRUE(recordedFor(*app, lastRecordingId(*app), 1.5));

    // Sleep waits for the meeting to be saved, then the hold goes at once.
    ASSERT_TRUE(logind.suspend());
    EXPECT_TRUE(logind.waitForEvent(QStringLiteral("wake"), 15000));
    EXPECT_EQ(logind.events().join(u'|'), QStringList({QStringLiteral("inhibit ") + lock, "prepare-for-sleep",
                                                      QStringLiteral("release ") + lock, "sleep", "wake"})
                                              .join(u'|'));
    EXPECT_TRUE(app->logText().contains(QStringLiteral("meeting: stopping before sleep")));
    EXPECT_TRUE(app->waitForLog(QStringLiteral("meeting: saved "), 10000));
    EXPECT_EQ(recordingFiles(*app).join(u' '), QStringLiteral("meeting.json meeting.m4a"));
    EXPECT_FALSE(records(app->pid()));

    // The main window is open; "Quit Tandemo" in the tray ends the process.
    ASSERT_TRUE(findOnScreen(app->pid(), withRoleAndName(QStringLiteral("frame"), QStringLiteral("Tandemo"))));
    ASSERT_TRUE(chooseInTrayMenu(*app, QStringLiteral("Quit Tandemo")));
    EXPECT_TRUE(app->waitForExit()) << "the process is still there";
    EXPECT_TRUE(app->exitedCleanly());
    EXPECT_FALSE(anyoneRecords());
}

// The main window's menu offers "Check for Updates…" just as the tray does
// (a disabled item where the update mechanism cannot check), and its "Quit
// Tandemo" ends the application from the open window.
TEST_F(QuitEndToEnd, TheMainMenuOffersUpdatesAsTheTrayDoesAndItsQuitEnds) {
    const QString checkForUpdates = QStringLiteral("Check for Updates…");
    const auto app = makeApp();
    ASSERT_TRUE(launch(*app)) << app->logText().toStdString();

    const std::optional<AccessibleElement> trayMenu = openTrayMenu(*app);
    ASSERT_TRUE(trayMenu) << "a click on the tray icon opened no menu";
    const std::optional<AccessibleElement> trayItem = trayMenu->child(checkForUpdates);
    ASSERT_TRUE(trayItem);
    const bool trayOffers = trayItem->has(AccessibleElement::State::enabled);
    desktop->session.typeChord({XK_Escape});
    ASSERT_TRUE(processEventsUntil([&] { return !trayMenu->has(AccessibleElement::State::showing); }));

    ASSERT_TRUE(clickOn(*app, QStringLiteral("menu item"), QStringLiteral("Tandemo")))
        << "no application menu in the main window's menu bar";
    const std::optional<AccessibleElement> mainMenu = desktop->popupMenus->next(app->pid(), QDeadlineTimer(10000));
    ASSERT_TRUE(mainMenu) << "a click on the application menu opened nothing";
    const std::optional<AccessibleElement> mainItem = mainMenu->child(checkForUpdates);
    ASSERT_TRUE(mainItem);
    EXPECT_EQ(mainItem->has(AccessibleElement::State::enabled), trayOffers)
        << "the main menu's item differs from the tray's";

    ASSERT_TRUE(choose(*mainMenu, QStringLiteral("Quit Tandemo")));
    EXPECT_TRUE(app->waitForExit()) << "the process is still there";
    EXPECT_TRUE(app->exitedCleanly());
}

TEST_F(QuitEndToEnd, TheSessionAndEveryRecordingSurviveEveryWayOfEnding) {
    const auto app = makeApp();
    ASSERT_TRUE(launch(*app)) << app->logText().toStdString();

    // Signed in a second before the session ends: still signed in next time.
    ASSERT_TRUE(app->signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    wait(1000);
    app->sendSignal(SIGTERM);
    ASSERT_TRUE(app->waitForExit());
    EXPECT_TRUE(app->exitedCleanly());
    EXPECT_TRUE(app->logText().contains(QStringLiteral("session: SIGTERM received")));
    ASSERT_TRUE(launch(*app));
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app->pid(), withRoleAndName(QStringLiteral("push button"), QStringLiteral("Sign out"))))
        << "signed out after the restart";

    // Ctrl+Q while a meeting records: Escape keeps recording, "Quit" quits.
    ASSERT_TRUE(startRecordingFromTheTray(*app));
    EXPECT_TRUE(recordedFor(*app, lastRecordingId(*app), 1.5));
    ASSERT_TRUE(pressQuitKeys(*app));
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(
        app->pid(), withRoleAndName(QStringLiteral("push button"), QStringLiteral("Keep Recording"))));
    desktop->session.typeChord({XK_Escape});
    EXPECT_TRUE(processEventsUntil([&] {
        return !findOnScreen(app->pid(),
                             withRoleAndName(QStringLiteral("push button"), QStringLiteral("Keep Recording")));
    })) << "Escape left the alert open";
    EXPECT_FALSE(app->waitForExit(500));
    EXPECT_TRUE(records(app->pid())) << "Escape stopped the recording";

    ASSERT_TRUE(pressQuitKeys(*app));
    ASSERT_TRUE(clickOn(*app, QStringLiteral("push button"), QStringLiteral("Quit")));
    EXPECT_TRUE(app->waitForExit()) << "the process is still there";
    EXPECT_TRUE(app->exitedCleanly());
    EXPECT_FALSE(anyoneRecords()) << "the microphone is still in use";
    EXPECT_EQ(recordingFiles(*app).join(u' '), QStringLiteral("mic.aac system.aac tracks.json"));

    // The next launch saves it and sends it.
    ASSERT_TRUE(launch(*app));
    EXPECT_TRUE(app->waitForLog(QStringLiteral("meeting: recovering ")));
    EXPECT_TRUE(app->waitForLog(QStringLiteral("meeting: uploaded "))) << app->logText().toStdString();

    // SIGTERM during a recording: saved before the end (and maybe sent
    // already), nothing left for recovery.
    ASSERT_TRUE(startRecordingFromTheTray(*app));
    const QString id = lastRecordingId(*app);
    EXPECT_TRUE(recordedFor(*app, id, 1.5));
    app->sendSignal(SIGTERM);
    ASSERT_TRUE(app->waitForExit());
    EXPECT_TRUE(app->exitedCleanly());
    const QString log = app->logText();
    EXPECT_LT(log.indexOf(QStringLiteral("app: asked to end, saving first")),
              log.indexOf(QStringLiteral("meeting: saved ") + id))
        << log.toStdString();
    const QStringList left = recordingFiles(*app, id);
    EXPECT_TRUE(left.isEmpty() || left.join(u' ') == QStringLiteral("meeting.json meeting.m4a"))
        << left.join(u' ').toStdString();
    EXPECT_FALSE(anyoneRecords());
}

} // namespace
