/*
 * Tests the hotkey monitor, which turns flag-change and key-down events from the fake key source
 * into press, release, other-key and escape callbacks. The fixture appends each callback's name to
 * calls in order. The dictation key is the stored choice in preferences or, when none is stored,
 * the platform's default key. install registers one global and one local monitor, and uninstall
 * removes both.
 */
#include "core/dictation/HotkeyMonitor.h"
#include "core/foundation/Config.h"
#include "fakes/FakeKeyEvents.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using fakes::FakeKeyEvents;
using fakes::FakePreferences;

constexpr std::uint16_t leftOption = 58;
constexpr std::uint16_t letterA = 0;

class HotkeyMonitorTest : public ::testing::Test {
protected:
    HotkeyMonitorTest() {
        monitor.onPress = [this] { calls << QStringLiteral("press"); };
        monitor.onRelease = [this] { calls << QStringLiteral("release"); };
        monitor.onOtherKey = [this] { calls << QStringLiteral("other"); };
        monitor.onEscape = [this] { calls << QStringLiteral("escape"); };
        // Installed only after every callback is set, so each test's first event already reaches
        // them.
        monitor.install();
    }
    void choose(HotkeyChoice choice) { HotkeyChoice::setCurrent(preferences, choice); }

    FakeKeyEvents keys;
    FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    HotkeyMonitor monitor{keys, preferences, terms};
    QStringList calls;
};

TEST_F(HotkeyMonitorTest, EachChoiceIsJudgedByItsKeyCodeAndAllBitsOfItsFlag) {
    struct Case {
        HotkeyChoice choice;
        std::uint16_t keyCode;
        std::uint64_t flag;
    };
    // Each case pairs a choice with the key code and flag bits it is matched against.
    for (const Case& c : {Case{HotkeyChoice::fn, 63, 0x800000}, Case{HotkeyChoice::rightOption, 61, 0x80000},
                          Case{HotkeyChoice::rightCommand, 54, 0x100000}}) {
        SCOPED_TRACE(c.choice.rawValue().toStdString());
        choose(c.choice);
        calls.clear();
        // 0x100 is an extra bit; the press depends only on the choice's own flag bits being set.
        keys.flagsChanged(c.keyCode, c.flag | 0x100); // other bits do not matter
        EXPECT_TRUE(monitor.isDown());
        // The key is already down, so this repeat of the same flags presses nothing.
        keys.flagsChanged(c.keyCode, c.flag | 0x100); // a duplicate calls nothing
        keys.flagsChanged(c.keyCode, 0x100);
        // Only the change from set to clear releases; this second clear finds the key already up.
        keys.flagsChanged(c.keyCode, 0); // up again: nothing
        EXPECT_EQ(calls, QStringList({"press", "release"}));
    }
}

TEST_F(HotkeyMonitorTest, WithNoKeyStoredThePlatformsDefaultKeyDictates) {
    terms.defaultKey = KeyCode::rightOption; // as on a PC keyboard
    // Before any choice is stored, Fn presses nothing here because the default key is right
    // Option.
    keys.flagsChanged(KeyCode::function, ModifierMask::function);
    keys.flagsChanged(KeyCode::function, 0);
    EXPECT_TRUE(calls.isEmpty());
    keys.flagsChanged(KeyCode::rightOption, ModifierMask::option);
    keys.flagsChanged(KeyCode::rightOption, 0);
    EXPECT_EQ(calls, QStringList({"press", "release"}));

    // A stored choice wins over the default, Fn included.
    choose(HotkeyChoice::fn);
    calls.clear();
    keys.flagsChanged(KeyCode::function, ModifierMask::function);
    keys.flagsChanged(KeyCode::function, 0);
    EXPECT_EQ(calls, QStringList({"press", "release"}));
}

TEST_F(HotkeyMonitorTest, OtherModifiersCountOnlyWhileTheKeyIsDown) {
    choose(HotkeyChoice::rightOption);
    // Before the dictation key is down, another modifier's changes call nothing.
    keys.flagsChanged(leftOption, 0x80000);
    keys.flagsChanged(leftOption, 0);
    EXPECT_TRUE(calls.isEmpty());

    // While the key is held, each flag change from another key code reports other.
    keys.flagsChanged(61, 0x80000);
    keys.flagsChanged(leftOption, 0x80000);
    keys.flagsChanged(54, 0x80000 | 0x100000); // right Command while right Option is held
    EXPECT_EQ(calls, QStringList({"press", "other", "other"}));
}

TEST_F(HotkeyMonitorTest, KeyDownsAreOtherKeysOrEscapeWhateverTheDictationKey) {
    keys.keyDown(letterA);
    // Key-downs report other even with no dictation key held, and repeats count each time; escape
    // has its own callback.
    keys.keyDown(letterA); // auto-repeat
    keys.keyDown(KeyCode::escape);
    keys.flagsChanged(63, 0x800000);
    keys.keyDown(letterA);
    keys.keyDown(KeyCode::escape);
    EXPECT_EQ(calls, QStringList({"other", "other", "escape", "press", "other", "escape"}));
}

TEST_F(HotkeyMonitorTest, ChangingTheChoiceWhileHeldJudgesTheNextEventByTheNewKeyOnly) {
    keys.flagsChanged(63, 0x800000);
    // The held state carries over the change of choice.
    choose(HotkeyChoice::rightCommand);
    keys.flagsChanged(63, 0); // the old key is now just another modifier
    // isDown is still true from the Fn press, so the new key going down presses nothing.
    keys.flagsChanged(54, 0x100000);
    EXPECT_EQ(calls, QStringList({"press", "other"}));
    EXPECT_TRUE(monitor.isDown());
}

TEST_F(HotkeyMonitorTest, InstallReplacesTheMonitorsAndForgetsAHeldKey) {
    // One global and one local monitor after the fixture's install.
    EXPECT_EQ(keys.globalCount(), 1u);
    EXPECT_EQ(keys.localCount(), 1u);
    keys.flagsChanged(63, 0x800000);
    // The counts stay at one each, so reinstalling removed the old monitors. It also clears
    // isDown, so the still-held key's next flag event presses a second time.
    monitor.install();
    EXPECT_EQ(keys.globalCount(), 1u);
    EXPECT_EQ(keys.localCount(), 1u);
    EXPECT_FALSE(monitor.isDown());
    keys.flagsChanged(63, 0x800000); // the held key's next event presses again
    // Events from the local monitor are judged like global ones.
    keys.sendLocal({KeyEvent::Type::keyDown, KeyCode::escape, 0});
    EXPECT_EQ(calls, QStringList({"press", "press", "escape"}));

    monitor.uninstall();
    // After uninstall no monitor remains, so this release calls nothing and calls keeps its three
    // entries.
    keys.flagsChanged(63, 0);
    EXPECT_EQ(keys.globalCount() + keys.localCount(), 0u);
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(HotkeyMonitorTest, ARefusedGlobalMonitorLeavesTheLocalOne) {
    // With the global monitor refused, install keeps only the local one, which still delivers
    // presses.
    keys.refuseGlobal = true;
    monitor.install();
    EXPECT_EQ(keys.globalCount(), 0u);
    EXPECT_EQ(keys.localCount(), 1u);
    keys.sendLocal({KeyEvent::Type::flagsChanged, 63, 0x800000});
    EXPECT_EQ(calls, QStringList({"press"}));
}

} // namespace
} // namespace tandemo
