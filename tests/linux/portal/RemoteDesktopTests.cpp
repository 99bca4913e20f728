/*
 * Checks RemoteDesktopKeySynth against the fake portal: opening a keyboard-only session, posting a
 * paste shortcut chosen by the application in front, typing text as keysyms, keeping restore
 * tokens where the portal version allows, and sending nothing without a granted keyboard. The
 * fixture supplies a fresh fake portal, preferences that hold the token, and a focus list a test
 * can overwrite before building a synth. Results are read from the keys and calls the fake portal
 * recorded, after pumping the event loop.
 */
#include "FakePortalSession.h"
#include "core/foundation/Config.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "platform/linux/portal/RemoteDesktopKeySynth.h"

#include <gtest/gtest.h>

namespace tandemo::portal {
namespace {

using testing::FakePortalSession;
using testing::processEventsUntil;
using State = RemoteDesktopKeySynth::State;

// Two keys pressed in order and released in reverse, in the form the fake portal records keyboard
// notifications.
const QStringList controlV{"keycode 29 1", "keycode 47 1", "keycode 47 0", "keycode 29 0"};

class RemoteDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(portal.error(), QString()); }

    // Waits until the session is either ready or refused, or until 10 s pass, and counts only
    // ready as started.
    bool started(RemoteDesktopKeySynth& synth) {
        synth.start();
        processEventsUntil([&] { return synth.state() == State::ready || synth.state() == State::refused; },
                           QDeadlineTimer(10000));
        return synth.state() == State::ready;
    }
    // Polls until the fake portal holds at least count keys, then returns all of them, so any
    // extra key still fails the comparison.
    QStringList keysAfter(qsizetype count) {
        processEventsUntil([&] { return portal.keys().size() >= count; }, QDeadlineTimer(5000));
        return portal.keys();
    }
    std::optional<QString> storedToken() const {
        return preferences.stringValue(PreferenceKey::remoteDesktopRestoreToken);
    }

    FakePortalSession portal;
    fakes::FakePreferences preferences;
    // The names the application in front goes by.
    QStringList focused{QStringLiteral("org.gnome.TextEditor")};
    // The lambda reads focused through this on every call, so a test that overwrites focused
    // before building the synth is seen.
    std::function<QStringList()> focusedNames = [this] { return focused; };
};

TEST_F(RemoteDesktopTest, OneKeyboardSessionPostsCtrlV) {
    RemoteDesktopKeySynth synth(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                focusedNames);
    // Because keysAfter(4) below must equal controlV exactly, this early paste is shown to send no
    // keys.
    synth.postPaste(); // before the session runs: nothing
    ASSERT_TRUE(started(synth));
    // A second start on a ready session adds no portal calls, as the exact call list below
    // confirms.
    synth.start();
    synth.postPaste();
    EXPECT_EQ(keysAfter(4), controlV);
    // Version 1 keeps no grants: no persistence asked for, no token stored.
    EXPECT_EQ(portal.calls(), QStringList({"RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices types=1",
                                           "RemoteDesktop.Start"}));
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(RemoteDesktopTest, ATerminalInFrontGetsCtrlShiftV) {
    focused = {QStringLiteral("org.kde.konsole"), QStringLiteral("Konsole")};
    RemoteDesktopKeySynth synth(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                focusedNames);
    ASSERT_TRUE(started(synth));
    synth.postPaste();
    // The third key is pressed after the first two and released before them, so all three keys
    // nest.
    EXPECT_EQ(keysAfter(6), QStringList({"keycode 29 1", "keycode 42 1", "keycode 47 1", "keycode 47 0", "keycode 42 0",
                                         "keycode 29 0"}));
}

TEST_F(RemoteDesktopTest, WherePortalsKeepGrantsTheRestoreTokenIsKeptForTheNextLaunch) {
    // From version 2 the fake portal accepts persistence and issues tokens.
    portal.set(QStringLiteral("RemoteDesktop.version"), 2u);
    {
        RemoteDesktopKeySynth firstLaunch(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                          focusedNames);
        ASSERT_TRUE(started(firstLaunch));
    }
    EXPECT_EQ(storedToken(), "token-1");
    RemoteDesktopKeySynth secondLaunch(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                       focusedNames);
    ASSERT_TRUE(started(secondLaunch));
    // Each successful start replaces the stored token with the newly issued one, so token-1 is not
    // kept.
    EXPECT_EQ(storedToken(), "token-2"); // a token serves once
    const QStringList calls = portal.calls();
    // The first launch asks for persistence with an empty token, and the second offers the token
    // the first one stored.
    EXPECT_TRUE(calls.contains("RemoteDesktop.SelectDevices types=1 persist_mode=2 restore_token="));
    EXPECT_TRUE(calls.contains("RemoteDesktop.SelectDevices types=1 persist_mode=2 restore_token=token-1"));
}

TEST_F(RemoteDesktopTest, WithoutAGrantedKeyboardNothingIsSentAndNothingTyped) {
    struct Case {
        const char* name;
        const char* setting;
        uint value;
    };
    const Case cases[] = {
        {"no session", "CreateSession.response", 2},
        {"the user says no", "Start.response", 1},
        {"no keyboard granted", "Start.devices", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortalSession refusing;
        ASSERT_EQ(refusing.error(), QString());
        refusing.set(QStringLiteral("RemoteDesktop.version"), 2u);
        refusing.set(QString::fromLatin1(c.setting), c.value);
        // A token is planted before each case so the test can see whether a failed restore clears
        // it.
        preferences.setValue(PreferenceKey::remoteDesktopRestoreToken, QStringLiteral("revoked"));
        RemoteDesktopKeySynth synth(refusing.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                    focusedNames);
        EXPECT_FALSE(started(synth));
        synth.postPaste();
        EXPECT_FALSE(synth.typeText(QStringLiteral("secret")));
        processEventsUntil([] { return false; }, QDeadlineTimer(200));
        EXPECT_EQ(refusing.keys(), QStringList());
        // The token is checked only in the cases refused after CreateSession succeeded.
        if (c.setting != std::string_view("CreateSession.response")) {
            // A token that restored nothing is not offered again.
            EXPECT_EQ(storedToken(), std::nullopt);
        }
    }
}

TEST_F(RemoteDesktopTest, APortalThatFailsToStartIsAskedAgainButAUserWhoSaysNoIsNot) {
    // The fake portal fails Start twice, so a started synth shows two retries: three Start calls
    // in all.
    portal.set(QStringLiteral("Start.failures"), 2u);
    RemoteDesktopKeySynth synth(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                focusedNames);
    EXPECT_TRUE(started(synth));
    EXPECT_EQ(portal.calls().count(QStringLiteral("RemoteDesktop.Start")), 3);

    // This second portal shares the fixture's preferences with the synth above.
    FakePortalSession refusing;
    refusing.set(QStringLiteral("Start.response"), 1u);
    RemoteDesktopKeySynth refused(refusing.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                  focusedNames);
    EXPECT_FALSE(started(refused));
    // A user's refusal is final: Start is called once and never retried.
    EXPECT_EQ(refusing.calls().count(QStringLiteral("RemoteDesktop.Start")), 1);
}

TEST_F(RemoteDesktopTest, TextIsTypedAsKeysyms) {
    RemoteDesktopKeySynth synth(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                focusedNames);
    ASSERT_TRUE(started(synth));
    // Five characters give four press and release pairs in order; the trailing control character
    // \x01 gives no key.
    EXPECT_TRUE(synth.typeText(QStringLiteral("Hé\n€\x01")));
    EXPECT_EQ(keysAfter(8), QStringList({"keysym 72 1", "keysym 72 0", "keysym 233 1", "keysym 233 0", "keysym 65293 1",
                                         "keysym 65293 0", "keysym 16785580 1", "keysym 16785580 0"}));
}

TEST_F(RemoteDesktopTest, WhenTheDesktopEndsTheSessionNothingMoreIsSent) {
    RemoteDesktopKeySynth synth(portal.application(), preferences, PreferenceKey::remoteDesktopRestoreToken,
                                focusedNames);
    ASSERT_TRUE(started(synth));
    portal.closeSessions();
    // Once the desktop closes the session, the synth turns refused, and the paste and typing that
    // follow must send nothing.
    ASSERT_TRUE(processEventsUntil([&] { return synth.state() == State::refused; }, QDeadlineTimer(5000)));
    synth.postPaste();
    EXPECT_FALSE(synth.typeText(QStringLiteral("x")));
    // Asking again opens a new session.
    ASSERT_TRUE(started(synth));
    synth.postPaste();
    // Exactly four keys after the restart show that the paste and typing attempted while refused
    // sent nothing.
    EXPECT_EQ(keysAfter(4), controlV);
}

TEST_F(RemoteDesktopTest, AvailableWhereThePortalOffersAKeyboard) {
    struct Case {
        uint version;
        uint deviceTypes;
        bool available;
    };
    // Availability needs a non-zero version and the keyboard bit (1) in the device mask: 7 and 1
    // include that bit, 6 lacks it, and version 0 fails even with 7.
    for (const Case& c : {Case{1, 7, true}, Case{2, 1, true}, Case{1, 6, false}, Case{0, 7, false}}) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " devices " << c.deviceTypes);
        // The fixture's portal is reused across cases, and each case overwrites both settings
        // before probing.
        portal.set(QStringLiteral("RemoteDesktop.version"), c.version);
        portal.set(QStringLiteral("AvailableDeviceTypes"), c.deviceTypes);
        std::optional<bool> available;
        // The same detached-coroutine wrapper as await() in the shortcut tests, inlined so the
        // result stays optional and an unfinished probe fails the ASSERT.
        [](QCoro::Task<bool> task, std::optional<bool>& into) -> QCoro::Task<> {
            into = co_await std::move(task);
        }(RemoteDesktopKeySynth::isAvailable(portal.application()), available);
        ASSERT_TRUE(processEventsUntil([&] { return available.has_value(); }));
        EXPECT_EQ(*available, c.available);
    }
}

} // namespace
} // namespace tandemo::portal
