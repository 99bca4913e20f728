// The status menu as the user meets it: drawn from the live controllers every
// time it opens, and every item doing what it says.
#include "AppWorld.h"
#include "core/service/PendingMeeting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;
using tandemo::testing::App;

namespace {

// Where an item sits: its title, or "Submenu/Title".
const StatusMenuItem* find(const std::vector<StatusMenuItem>& menu, const QString& path) {
    // Walks one level per path part. At each level the last item with a matching title wins, and
    // the next part is searched in that item's submenu. For example, "Meeting Settings/Show Saved
    // Recordings in Finder" first finds "Meeting Settings" at the top, then searches its submenu
    // for the second title. Any part that is not found returns nullptr.
    const QStringList parts = path.split(u'/');
    const std::vector<StatusMenuItem>* items = &menu;
    const StatusMenuItem* found = nullptr;
    for (const QString& title : parts) {
        found = nullptr;
        for (const StatusMenuItem& item : *items)
            if (item.title == title) found = &item;
        if (!found) return nullptr;
        items = &found->submenu;
    }
    return found;
}

// A launched application whose status menu the test opens and uses.
struct StatusMenuUser {
    // Counters for the three delegate callbacks that the constructor replaces.
    App app;
    int opens = 0;
    int setups = 0;
    int quits = 0;

    // before runs on the fresh App ahead of launch, so it can change fakes that the controllers
    // read while starting. The callbacks are replaced only after launch, so anything fired during
    // launch is not counted.
    explicit StatusMenuUser(const std::function<void(App&)>& before = {}) {
        if (before) before(app);
        app.setUpBefore();
        app.launch();
        // The delegate's own callbacks are covered elsewhere; here they only count.
        app.statusMenu->onOpen = [this] { ++opens; };
        app.statusMenu->onSetup = [this] { ++setups; };
        app.statusMenu->onQuit = [this] { ++quits; };
    }
    // Opens the menu and chooses `path`; false when it is missing or disabled.
    bool choose(const QString& path) {
        // The menu is rebuilt on every call, so choose acts on the state of that moment. An item
        // that is disabled or has no action is never performed.
        const auto menu = app.statusMenu->menu();
        const StatusMenuItem* item = find(menu, path);
        if (!item || !item->enabled || !item->action) return false;
        app.statusMenu->perform(*item->action);
        app.settle();
        return true;
    }
};

// Fixture form of StatusMenuUser: each TEST_F gets a launched App with default fakes and uses
// choose and app directly.
struct StatusMenuControllerTest : ::testing::Test, StatusMenuUser {};

TEST(StatusMenuCommands, EveryCommandDoesWhatItSays) {
    // Each case builds its own user, so every check starts from launch defaults. done reads the
    // fake or preference the item should have changed, and before adjusts fakes ahead of launch.
    struct Case {
        const char* item;
        std::function<bool(StatusMenuUser&)> done;
        std::function<void(App&)> before = {};
    };
    const Case cases[] = {
        {"Open Tandemo", [](auto& u) { return u.opens == 1; }},
        {"Set Up Tandemo…", [](auto& u) { return u.setups == 1; }},
        {"Check for Updates…", [](auto& u) { return u.app.updates.checks == 1; }},
        {"Quit Tandemo", [](auto& u) { return u.quits == 1; }},
        {"Transcribe a Meeting", [](auto& u) { return u.app.recording(); }},
        {"Dictation Sounds",
         [](auto& u) { return u.app.preferences.value(PreferenceKey::dictationSounds) == PreferenceValue(false); }},
        {"Launch at Login", [](auto& u) { return u.app.loginItems.current == LoginItems::Status::enabled; }},
        {"Dictation Key/Right Command (⌘)",
         [](auto& u) { return HotkeyChoice::current(u.app.preferences, u.app.terms) == HotkeyChoice::rightCommand; }},
        {"Meeting Settings/Notice Calls (Zoom, Meet, Teams…)",
         [](auto& u) { return !MeetingSettings::detectCalls(u.app.preferences) && !u.app.detector.isRunning(); }},
        {"Meeting Settings/Offer to Transcribe Calendar Meetings",
         [](auto& u) { return !MeetingSettings::remindFromCalendar(u.app.preferences); }},
        {"Meeting Settings/Start Transcribing Calls Automatically",
         [](auto& u) { return u.app.preferences.boolValue(PreferenceKey::meetingsAutoRecord); }},
        {"Meeting Settings/Show Saved Recordings in Finder",
         [](auto& u) { return u.app.workspace.revealed == QStringList{PendingMeeting::root(u.app.paths)}; }},
        {"Connect Calendar…",
         [](auto& u) {
             // Access starts undetermined in this case so that the item is offered. Choosing it
             // must ask the store exactly once and end with full access.
             return u.app.calendarStore.accessRequests == 1 && u.app.calendar.access() == CalendarAccess::fullAccess;
         },
         [](App& a) { a.calendarStore.status = CalendarAccess::notDetermined; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        StatusMenuUser user(c.before);
        ASSERT_TRUE(user.choose(QString::fromUtf8(c.item)));
        EXPECT_TRUE(c.done(user));
    }
}

// With the update mechanism unable to check and a meeting recording, the update delegate postpones
// the relaunch. The postponed install is then reachable only through Restart to Update, whose
// tooltip names a build other than the offered UpdateItem.
TEST_F(StatusMenuControllerTest, AnUpdateWaitingForTheMeetingIsOfferedAsARestart) {
    app.updates.canCheck = false; // no software centre on this desktop
    ASSERT_TRUE(choose(QStringLiteral("Transcribe a Meeting")));
    int installs = 0;
    ASSERT_TRUE(app.updates.delegate.shouldPostponeRelaunch(UpdateItem{QStringLiteral("1.5.0"), QStringLiteral("61")},
                                                            [&installs] { ++installs; }));
    EXPECT_EQ(find(app.statusMenu->menu(), QStringLiteral("Check for Updates…")), nullptr);
    const StatusMenuItem* restart = find(app.statusMenu->menu(), QStringLiteral("Restart to Update"));
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->tooltip, QStringLiteral("Tandemo 1.4.2 (57)"));
    ASSERT_TRUE(choose(QStringLiteral("Restart to Update")));
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(app.recording()) << "the restart itself asks before it stops the recording";
    // After the restart is chosen, Check for Updates… comes back but stays disabled, because the
    // mechanism still cannot check.
    EXPECT_FALSE(find(app.statusMenu->menu(), QStringLiteral("Check for Updates…"))->enabled);
}

TEST_F(StatusMenuControllerTest, ToggledSettingsShowTheirNewStateNextTime) {
    // The bool is each setting's ticked state right after launch. Every toggle is flipped twice,
    // so it ends as it began and cannot change the starting state of a later row.
    const std::pair<const char*, bool> toggles[] = {
        {"Dictation Sounds", true},
        {"Meeting Settings/Notice Calls (Zoom, Meet, Teams…)", true},
        {"Meeting Settings/Offer to Transcribe Calendar Meetings", true},
        {"Meeting Settings/Start Transcribing Calls Automatically", false},
        {"Launch at Login", false},
    };
    for (const auto& [path, checkedBefore] : toggles) {
        SCOPED_TRACE(path);
        EXPECT_EQ(find(app.statusMenu->menu(), QString::fromUtf8(path))->checked, checkedBefore);
        ASSERT_TRUE(choose(QString::fromUtf8(path)));
        EXPECT_EQ(find(app.statusMenu->menu(), QString::fromUtf8(path))->checked, !checkedBefore);
        ASSERT_TRUE(choose(QString::fromUtf8(path)));
        EXPECT_EQ(find(app.statusMenu->menu(), QString::fromUtf8(path))->checked, checkedBefore);
    }
}

TEST_F(StatusMenuControllerTest, ARefusedLoginItemChangeIsShownAndNothingChanges) {
    // A failing login-item change leaves the status at notRegistered and keeps the item unticked.
    // The alert's first two entries are its title and the failure text.
    app.loginItems.failure = QStringLiteral("The autostart folder is read-only.");
    ASSERT_TRUE(choose(QStringLiteral("Launch at Login")));
    EXPECT_EQ(app.loginItems.current, LoginItems::Status::notRegistered);
    EXPECT_EQ(app.alerts.shown.mid(0, 2),
              (QStringList{"Couldn't change Launch at Login", "The autostart folder is read-only."}));
    EXPECT_FALSE(find(app.statusMenu->menu(), QStringLiteral("Launch at Login"))->checked);
}

TEST(StatusMenuKey, WithNoKeyStoredTheMenuNamesAndTicksThePlatformsDefaultKey) {
    // No key preference is stored, so the choice falls back to the platform default taken from
    // terms. Both the heading line and the tick in the Dictation Key submenu follow that default,
    // and Fn stays unticked.
    StatusMenuUser user([](App& app) { app.terms.defaultKey = KeyCode::rightOption; });
    const auto menu = user.app.statusMenu->menu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().title, QStringLiteral("Hold Right ⌥ to dictate"));
    const StatusMenuItem* rightOption = find(menu, QStringLiteral("Dictation Key/Right Option (⌥)"));
    ASSERT_NE(rightOption, nullptr);
    EXPECT_TRUE(rightOption->checked);
    EXPECT_FALSE(find(menu, QStringLiteral("Dictation Key/Fn (🌐)"))->checked);
}

TEST_F(StatusMenuControllerTest, AChosenKeyGetsKeyMonitorsOfItsOwn) {
    // A key source that takes the key from other applications (a GNOME Shell
    // grab) learns of the new key when the monitors are installed again.
    const int installs = app.keys.installs();
    // Choosing a key installs two more monitors, yet globalCount stays at one, so the earlier
    // global monitor does not remain next to the new one.
    ASSERT_TRUE(choose(QStringLiteral("Dictation Key/Right Command (⌘)")));
    EXPECT_EQ(app.keys.installs(), installs + 2) << "a global and a local monitor";
    EXPECT_EQ(app.keys.globalCount(), 1u);
}

TEST_F(StatusMenuControllerTest, AnUnknownKeyChoiceChangesNothing) {
    int iconChanges = 0;
    QObject::connect(app.statusMenu.get(), &StatusMenuController::iconChanged, [&] { ++iconChanges; });
    // perform is called directly, bypassing the menu, with a key name the menu never offers. The
    // choice stays at the fn default and no iconChanged signal fires.
    app.statusMenu->perform(StatusAction::ChooseKey{QStringLiteral("capsLock")});
    EXPECT_EQ(HotkeyChoice::current(app.preferences, app.terms), HotkeyChoice::fn);
    EXPECT_EQ(iconChanges, 0);
}

TEST_F(StatusMenuControllerTest, WhileAMeetingRecordsTheIconAndMenuCarryTheClock) {
    int iconChanges = 0;
    QObject::connect(app.statusMenu.get(), &StatusMenuController::iconChanged, [&] { ++iconChanges; });
    // Starting a meeting switches the icon to the recording symbol with a clock that reads minutes
    // and two-digit seconds, so 65 virtual seconds show as 1:05.
    ASSERT_TRUE(choose(QStringLiteral("Transcribe a Meeting")));
    EXPECT_EQ(app.statusMenu->icon().symbol, StatusIcon::Symbol::meetingRecording);
    EXPECT_EQ(app.statusMenu->icon().clock, QStringLiteral("0:00"));

    const int before = iconChanges;
    app.clock.advance(65s);
    app.settle();
    // At least 65 iconChanged signals in 65 seconds means one per second, possibly plus others
    // from unrelated changes.
    EXPECT_GE(iconChanges - before, 65) << "the clock ticks every second";
    EXPECT_EQ(app.statusMenu->icon().clock, QStringLiteral("1:05"));
    const auto menu = app.statusMenu->menu();
    const StatusMenuItem* stop = find(menu, QStringLiteral("Stop & Transcribe “Meeting” (1 min)"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->clock, QStringLiteral("1:05"));
    EXPECT_EQ(find(menu, QStringLiteral("Transcribe a Meeting")), nullptr);

    // Stopping uses the item's own action, and the mix runs asynchronously, so the test waits
    // until recording ends. After that the clock is nullopt, and at most one further icon change
    // may arrive in 5 seconds.
    app.statusMenu->perform(*stop->action);
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
        app.clock.runDue();
        return !app.recording();
    }));
    EXPECT_EQ(app.statusMenu->icon().clock, std::nullopt);
    const int afterStop = iconChanges;
    app.clock.advance(5s);
    app.settle();
    EXPECT_LE(iconChanges - afterStop, 1) << "no ticking once the recording ends";
}

TEST_F(StatusMenuControllerTest, EachOpeningIsDrawnFromTheStateOfThatMoment) {
    // menu() queries the calendar store on each call instead of caching, as the rising query count
    // shows.
    const int queriesBefore = app.calendarStore.queries;
    app.statusMenu->menu();
    EXPECT_GT(app.calendarStore.queries, queriesBefore);

    // Signed out in the web view: the status line says so the next time.
    app.cookies.removeAll();
    // Removing the session cookie signs out. The first line changes on the next build of the menu,
    // with nothing pushed to the menu beforehand.
    app.settle();
    EXPECT_EQ(app.statusMenu->menu().front().title, QStringLiteral("Sign in to Tandemo to dictate"));
}

} // namespace
