/*
 * Drives EvdevKeyEvents with keyboards faked in a umockdev test bed and checks what the
 * HotkeyMonitor built on it reports into `heard` as the words press, release, escape and other.
 * Each test plugs in keyboards by number and then either installs the monitor or adds a global
 * monitor directly. It then writes raw input events or plays evemu recordings to the fake nodes
 * and pumps the Qt event loop until the expected reports arrive. The whole fixture is skipped
 * unless umockdev's preload library is loaded, because FakeKeyboards has no test bed without it.
 */
#include "core/foundation/Config.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "linux/keys/HotkeyReports.h"
#include "fixtures/FakeKeyboards.h"
#include "platform/linux/evdev/EvdevKeyEvents.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace tandemo::evdev {
namespace {

using testing::FakeKeyboards;
using testing::InputEvent;
using testing::processEventsUntil;
using testing::readFile;

// TANDEMO_RECORDINGS is a string literal prefix for the folder that holds the .evemu files.
QByteArray recording(const char* name) {
    return readFile(QStringLiteral(TANDEMO_RECORDINGS "/") + QString::fromLatin1(name));
}

// One key change, then the SYN_REPORT that closes its event frame. Value 1 is down and 0 is up.
std::vector<InputEvent> key(std::uint16_t code, int value) { return {{EV_KEY, code, value}, {EV_SYN, SYN_REPORT, 0}}; }

class EvdevKeyEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the preload there are no fake devices, so every test here would see no keyboard
        // at all.
        if (!keyboards.isRunning()) GTEST_SKIP() << "needs libumockdev-preload.so preloaded (ctest does it)";
        // Right Alt is the dictation key unless a case chooses another.
        HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
        testing::recordReports(monitor, heard);
    }

    // keys gets a function rather than a value, so a choice changed mid-test, as the recorded
    // cases do, applies to the events played after it.
    std::function<keys::DictationKey()> dictationKey() { return testing::chosenDictationKey(preferences, terms); }
    // Waits until `expected` was heard; a little longer first, so that an
    // event too many would show.
    QStringList hear(const QStringList& expected) {
        processEventsUntil([&] { return heard.size() >= expected.size(); }, QDeadlineTimer(5000));
        // A predicate that never holds makes processEventsUntil just pump events for the full 50
        // ms.
        processEventsUntil([] { return false; }, QDeadlineTimer(50));
        const QStringList result = heard;
        // Cleared so that the next case in a loop counts its reports from zero.
        heard.clear();
        return result;
    }

    // Declared first, so the fake devices exist before keys and monitor are built and outlive
    // them, because members are built in declaration order and destroyed in reverse.
    FakeKeyboards keyboards;
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    // keys reads this through the lambda below; setting it true makes keys treat events as bound
    // for the application's own window.
    bool ownWindowFocused = false;
    // dictationKey() reads preferences and terms, which are declared above and therefore already
    // built.
    EvdevKeyEvents keys{dictationKey(), [this] { return ownWindowFocused; }};
    HotkeyMonitor monitor{keys, preferences, terms};
    QStringList heard;
};

TEST_F(EvdevKeyEventsTest, RecordedKeyboardsGiveTheDictationKeyEscapeAndAnonymousOtherKeys) {
    struct Case {
        const char* recording;
        HotkeyChoice key;
        QStringList heard;
    };
    const Case cases[] = {
        // Auto-repeat and scan codes give nothing.
        {"hold-right-alt.evemu", HotkeyChoice::rightOption, {"press", "release"}},
        // The key's own state counts: up while Left Alt is still down.
        {"right-alt-up-while-left-alt-down.evemu", HotkeyChoice::rightOption, {"other", "press", "release"}},
        // Typing with AltGr held ends the take as another key.
        {"altgr-e.evemu", HotkeyChoice::rightOption, {"press", "other", "release"}},
        {"escape-held.evemu", HotkeyChoice::rightOption, {"escape", "escape"}},
        // With Right Super chosen, Right Alt is just another key, repeats and all.
        {"hold-right-alt.evemu", HotkeyChoice::rightCommand, {"other", "other", "other", "other"}},
    };
    // announce is false, so the keyboard is already present when the monitor installs and is found
    // by enumeration, not by a hot-plug event.
    keyboards.plugIn(3, false);
    monitor.install();
    ASSERT_EQ(keys.keyboardCount(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        HotkeyChoice::setCurrent(preferences, c.key);
        // Every case plays on keyboard 3; hear() clears between cases, so each case's reports
        // stand alone.
        keyboards.play(3, recording(c.recording));
        // The sequences are compared as joined strings so that a failure prints both sequences in
        // one readable line.
        EXPECT_EQ(hear(c.heard).join(QLatin1Char(' ')).toStdString(), c.heard.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_F(EvdevKeyEventsTest, KeysTypedIntoOwnWindowsAreLeftToThem) {
    keyboards.plugIn(3, false);
    monitor.install();
    // This backend hands out no token for a local monitor.
    EXPECT_EQ(keys.addLocalMonitor([](const KeyEvent&) {}), std::nullopt);
    ownWindowFocused = true;
    keyboards.play(3, recording("escape-held.evemu"));
    // Right Alt goes down while the own window has focus: nothing is reported, but its state is
    // still followed.
    keyboards.send(3, key(KEY_RIGHTALT, 1));
    EXPECT_EQ(hear({}), QStringList());
    // The key's state was followed meanwhile: let go elsewhere, it is up.
    ownWindowFocused = false;
    keyboards.send(3, key(KEY_RIGHTALT, 0));
    keyboards.send(3, key(KEY_RIGHTALT, 1));
    EXPECT_EQ(hear({"press"}), QStringList{"press"});
}

TEST_F(EvdevKeyEventsTest, TheKeyIsDownWhileAnyKeyboardHoldsIt) {
    keyboards.plugIn(3, false);
    keyboards.plugIn(4, false);
    std::vector<KeyEvent> events;
    // No HotkeyMonitor here: the raw KeyEvents themselves are checked.
    keys.addGlobalMonitor([&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_EQ(keys.keyboardCount(), 2);

    keyboards.send(3, key(KEY_RIGHTALT, 1));
    keyboards.send(4, key(KEY_RIGHTALT, 1));
    keyboards.send(4, key(KEY_RIGHTALT, 0));
    // This pause gives a wrongly sent release from keyboard 4 time to arrive before keyboard 3
    // lets go.
    processEventsUntil([] { return false; }, QDeadlineTimer(100));
    keyboards.send(3, key(KEY_RIGHTALT, 0));
    // Exactly two events are expected: the first down from either keyboard and the release once
    // neither holds the key.
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 2; }, QDeadlineTimer(5000)));
    EXPECT_EQ(events, (std::vector<KeyEvent>{{KeyEvent::Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
                                             {KeyEvent::Type::flagsChanged, KeyCode::rightOption, 0}}));
}

TEST_F(EvdevKeyEventsTest, KeyboardsPluggedInOrOutAreFollowed) {
    monitor.install();
    EXPECT_EQ(keys.keyboardCount(), 0);
    // announce defaults to true, so this keyboard reaches keys only through udev's add event after
    // install.
    keyboards.plugIn(5);
    ASSERT_TRUE(processEventsUntil([&] { return keys.keyboardCount() == 1; }, QDeadlineTimer(5000)));
    keyboards.send(5, key(KEY_RIGHTALT, 1));
    EXPECT_EQ(hear({"press"}), QStringList{"press"});

    // Unplugged with the key held: the take ends.
    keyboards.unplug(5);
    EXPECT_EQ(hear({"release"}), QStringList{"release"});
    EXPECT_EQ(keys.keyboardCount(), 0);
}

TEST_F(EvdevKeyEventsTest, EventsDroppedByTheKernelAreMadeUpFromTheKeyboardsState) {
    keyboards.plugIn(3, false);
    monitor.install();
    keyboards.send(3, key(KEY_RIGHTALT, 1));
    EXPECT_EQ(hear({"press"}), QStringList{"press"});
    // The buffer overflowed; meanwhile the key was let go.
    keyboards.setHeldKeys({});
    // SYN_DROPPED tells the reader that events were lost. The reader then re-queries the key state
    // through EVIOCGKEY, which the fake answers from setHeldKeys (here empty), so Right Alt comes
    // out up.
    keyboards.send(3, {{EV_SYN, SYN_DROPPED, 0}, {EV_SYN, SYN_REPORT, 0}});
    EXPECT_EQ(hear({"release"}), QStringList{"release"});
}

TEST_F(EvdevKeyEventsTest, AccessTellsWhetherAKeyboardCanBeRead) {
    // Nothing is plugged in yet, so no event node exists.
    EXPECT_EQ(EvdevKeyEvents::access(), EvdevKeyEvents::Access::noKeyboard);
    EXPECT_EQ(keys.addGlobalMonitor([](const KeyEvent&) {}).has_value(), true); // udev still reports new ones
    keyboards.plugIn(3, false);
    EXPECT_EQ(EvdevKeyEvents::access(), EvdevKeyEvents::Access::readable);
}

} // namespace
} // namespace tandemo::evdev
