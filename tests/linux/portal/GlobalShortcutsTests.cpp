/*
 * Checks GlobalShortcutsKeyEvents against the fake portal: binding one session, turning shortcut
 * activations into key events for global monitors, releasing a held key when the session or portal
 * goes away, and probing whether the interface is offered. Each test gets a fresh
 * FakePortalSession, preferences with the right Option key chosen, and a HotkeyMonitor whose
 * reports collect into heard. Tests wait by running the event loop until a condition holds or a
 * deadline passes, so the asynchronous D-Bus replies can arrive.
 */
#include "FakePortalSession.h"
#include "core/foundation/Config.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "linux/keys/HotkeyReports.h"
#include "platform/linux/portal/GlobalShortcutsKeyEvents.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace tandemo::portal {
namespace {

using testing::FakePortalSession;
using testing::processEventsUntil;
using State = GlobalShortcutsKeyEvents::State;

// Runs a coroutine to completion from synchronous test code: a wrapper coroutine stores the
// awaited result, and the event loop is pumped until it appears. If the wait ends first, T{} is
// returned, for example false for bool.
template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> running, std::optional<T>& into) -> QCoro::Task<> {
        into = co_await std::move(running);
    }(std::move(task), result);
    processEventsUntil([&] { return result.has_value(); });
    return result.value_or(T{});
}

class GlobalShortcutsTest : public ::testing::Test {
protected:
    // Stops the test early if the fake portal never started. Choosing the right Option key here,
    // before any test installs the monitor, fixes which key the dictation shortcut stands for.
    void SetUp() override {
        ASSERT_EQ(portal.error(), QString());
        HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
        testing::recordReports(monitor, heard);
    }

    // Hands over a function rather than a key, so the shortcut follows whichever key the
    // preferences hold at the moment it fires, as the second half of
    // TheShortcutsAreTheDictationKeyAndEscape relies on.
    std::function<keys::DictationKey()> dictationKey() { return testing::chosenDictationKey(preferences, terms); }
    bool waitFor(State state) {
        return processEventsUntil([&] { return keys.state() == state; }, QDeadlineTimer(10000));
    }
    // Waits only until enough reports have arrived, then compares the whole list, so an extra or
    // reordered report still fails.
    bool hear(const QStringList& expected) {
        processEventsUntil([&] { return heard.size() >= expected.size(); }, QDeadlineTimer(5000));
        return heard == expected;
    }

    FakePortalSession portal;
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    // Members are built in declaration order, so the portal and preferences exist before keys and
    // monitor take them in their initializers.
    GlobalShortcutsKeyEvents keys{portal.application(), dictationKey()};
    HotkeyMonitor monitor{keys, preferences, terms};
    QStringList heard;
};

TEST_F(GlobalShortcutsTest, OneSessionBindsBothShortcutsAndReportsTheDesktopsTriggers) {
    portal.set(QStringLiteral("trigger.dictation"), QStringLiteral("Right Alt"));
    EXPECT_EQ(keys.state(), State::idle);
    monitor.install();
    ASSERT_TRUE(waitFor(State::bound));
    EXPECT_EQ(keys.dictationTrigger(), "Right Alt");
    EXPECT_EQ(keys.cancelTrigger(), QString()); // no key is asked for it
    // Reinstalling the monitors, as happens when trust changes, keeps the session.
    monitor.install();
    monitor.uninstall();
    monitor.install();
    // Pumps the loop for 100 ms with a condition that never holds, which gives any stray session
    // or bind call time to reach the fake portal before the call list is read.
    processEventsUntil([] { return false; }, QDeadlineTimer(100));
    // Exactly one CreateSession and one BindShortcuts are recorded despite three installs. The
    // dictation shortcut carries the chosen key's name, and the cancel shortcut carries an empty
    // one.
    EXPECT_EQ(portal.calls(), QStringList({"GlobalShortcuts.CreateSession",
                                           "GlobalShortcuts.BindShortcuts dictation=Alt_R cancel-dictation="}));
}

TEST_F(GlobalShortcutsTest, TheShortcutsAreTheDictationKeyAndEscape) {
    monitor.install();
    ASSERT_TRUE(waitFor(State::bound));
    std::vector<KeyEvent> events;
    keys.addGlobalMonitor([&](const KeyEvent& event) { events.push_back(event); });

    portal.activate(QStringLiteral("dictation"));
    // The repeated activation must not yield a second press: heard below expects a single press
    // before the release.
    portal.activate(QStringLiteral("dictation")); // a desktop that repeats it
    portal.deactivate(QStringLiteral("dictation"));
    portal.activate(QStringLiteral("cancel-dictation"));
    portal.deactivate(QStringLiteral("cancel-dictation"));
    // Dictation gives one press and one release, while cancel gives a single escape, with no
    // report for its deactivation.
    ASSERT_TRUE(hear({"press", "release", "escape"})) << heard.join(QLatin1Char(' ')).toStdString();
    // The dictation key arrives as modifier-flag changes, with the mask set on press and cleared
    // on release, while cancel arrives as one escape keyDown with no keyUp.
    EXPECT_EQ(events, (std::vector<KeyEvent>{{KeyEvent::Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
                                             {KeyEvent::Type::flagsChanged, KeyCode::rightOption, 0},
                                             {KeyEvent::Type::keyDown, KeyCode::escape, 0}}));

    // The shortcut stands for whichever key is chosen now.
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightCommand);
    // Clearing heard lets hear() check the next press on its own.
    heard.clear();
    portal.activate(QStringLiteral("dictation"));
    ASSERT_TRUE(hear({"press"}));
    EXPECT_EQ(events.back(), (KeyEvent{KeyEvent::Type::flagsChanged, KeyCode::rightCommand, ModifierMask::command}));
}

TEST_F(GlobalShortcutsTest, TheShortcutsReachOnlyGlobalMonitors) {
    // The desktop keeps a shortcut's keys from this application's windows too;
    // their other keys come from a source of their own.
    EXPECT_EQ(keys.addLocalMonitor([](const KeyEvent&) {}), std::nullopt);
    EXPECT_EQ(keys.state(), State::idle);
}

TEST_F(GlobalShortcutsTest, ARefusedSessionGivesNoKeys) {
    struct Case {
        const char* name;
        const char* setting;
        uint response;
    };
    const Case cases[] = {
        {"the desktop refuses the session", "CreateSession.response", 2},
        {"the user cancels the shortcuts", "BindShortcuts.response", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own portal and key source so one case's refusal cannot carry into
        // the next; the fixture's portal is not used here.
        FakePortalSession refusing;
        ASSERT_EQ(refusing.error(), QString());
        refusing.set(QString::fromLatin1(c.setting), c.response);
        GlobalShortcutsKeyEvents refused(refusing.application(), dictationKey());
        std::vector<KeyEvent> events;
        refused.addGlobalMonitor([&](const KeyEvent& event) { events.push_back(event); });
        ASSERT_TRUE(processEventsUntil([&] { return refused.state() == State::refused; }, QDeadlineTimer(10000)));
        refusing.activate(QStringLiteral("dictation"));
        // Gives a stray activation 200 ms to arrive before checking that the refused source passed
        // nothing on.
        processEventsUntil([] { return false; }, QDeadlineTimer(200));
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(GlobalShortcutsTest, AKeyHeldWhenTheDesktopEndsTheSessionIsReleased) {
    monitor.install();
    ASSERT_TRUE(waitFor(State::bound));
    portal.activate(QStringLiteral("dictation"));
    ASSERT_TRUE(hear({"press"}));
    // Ending the session while dictation is held must produce the matching release, and the state
    // must fall to refused.
    portal.closeSessions();
    ASSERT_TRUE(hear({"press", "release"}));
    EXPECT_EQ(keys.state(), State::refused);
}

TEST_F(GlobalShortcutsTest, APortalThatRestartsGetsANewSessionAndAHeldKeyIsReleased) {
    monitor.install();
    ASSERT_TRUE(waitFor(State::bound));
    portal.activate(QStringLiteral("dictation"));
    ASSERT_TRUE(hear({"press"}));

    portal.stopPortal();
    // Losing the portal process must also release the held key, before any new portal exists.
    ASSERT_TRUE(hear({"press", "release"}));
    portal.startPortal();
    // The restarted portal starts with an empty call list, so two entries there (a CreateSession
    // and a BindShortcuts, as in the first test) show that the client opened a new session by
    // itself.
    ASSERT_TRUE(processEventsUntil([&] { return portal.calls().size() == 2; }, QDeadlineTimer(10000)));
    ASSERT_TRUE(waitFor(State::bound));
    portal.activate(QStringLiteral("dictation"));
    // heard keeps the reports from before the restart, so the new press comes after the earlier
    // press and release.
    EXPECT_TRUE(hear({"press", "release", "press"}));
}

TEST_F(GlobalShortcutsTest, ATriggerChangedInTheDesktopsSettingsIsReported) {
    monitor.install();
    ASSERT_TRUE(waitFor(State::bound));
    int changes = 0;
    // Counts stateChanged emissions so the test can wait for the trigger change without polling
    // the trigger itself.
    QObject::connect(&keys, &GlobalShortcutsKeyEvents::stateChanged, [&] { ++changes; });
    portal.changeTrigger(QStringLiteral("cancel-dictation"), QStringLiteral("Ctrl+Alt+Esc"));
    ASSERT_TRUE(processEventsUntil([&] { return changes > 0; }, QDeadlineTimer(5000)));
    EXPECT_EQ(keys.cancelTrigger(), "Ctrl+Alt+Esc");
}

TEST_F(GlobalShortcutsTest, AvailableOnlyWhereThePortalOffersTheInterface) {
    EXPECT_TRUE(await(GlobalShortcutsKeyEvents::isAvailable(portal.application())));
    // With version 0 the interface counts as absent, and with the portal stopped the probe also
    // gives false rather than hanging.
    portal.set(QStringLiteral("GlobalShortcuts.version"), 0u);
    EXPECT_FALSE(await(GlobalShortcutsKeyEvents::isAvailable(portal.application())));
    portal.stopPortal();
    EXPECT_FALSE(await(GlobalShortcutsKeyEvents::isAvailable(portal.application())));
}

} // namespace
} // namespace tandemo::portal
