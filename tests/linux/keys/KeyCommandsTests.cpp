// Key events from `tandemo --dictation-key …` commands, as the hotkey monitor
// hears them, and several key sources merged into one.
#include "core/foundation/Config.h"
#include "core/dictation/HotkeyMonitor.h"
#include "fakes/FakeKeyEvents.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "platform/linux/keys/CommandKeyEvents.h"
#include "platform/linux/keys/MergedKeyEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandemo::keys {
namespace {

using Type = KeyEvent::Type;

// A hotkey monitor over `keys`, recording what it reports.
struct Listener {
    // preferences and terms are declared before monitor, so they are already constructed when the
    // monitor is given references to them. Reordering these fields would hand the monitor
    // unconstructed objects.
    explicit Listener(KeyEvents& keys) : monitor(keys, preferences, terms) {
        // Each callback captures this, so a Listener must stay where it was built. A copy or a
        // move would leave the callbacks writing into the old object's heard.
        monitor.onPress = [this] { heard.push_back("press"); };
        monitor.onRelease = [this] { heard.push_back("release"); };
        monitor.onOtherKey = [this] { heard.push_back("other"); };
        monitor.onEscape = [this] { heard.push_back("escape"); };
    }
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
    HotkeyMonitor monitor;
    std::vector<std::string> heard;
};

// Reads the choice afresh on every call. A CommandKeyEvents built on it therefore follows later
// changes to the preferences, as the next test checks.
DictationKey keyOf(const Preferences& preferences) {
    const HotkeyChoice choice = HotkeyChoice::current(preferences, fakes::FakePlatformTerms{});
    return {choice.keyCode(), choice.flagMask()};
}

// keyCommandNamed matches only the exact word: capitals, a synonym, a trailing space or a newline
// all give nullopt. wordOf and keyCommandNamed must round-trip for all three commands.
TEST(KeyCommandsTest, WordsNameTheCommandsExactly) {
    for (KeyCommand command : {KeyCommand::press, KeyCommand::release, KeyCommand::toggle})
        EXPECT_EQ(keyCommandNamed(wordOf(command)), command);
    EXPECT_EQ(wordOf(KeyCommand::toggle), "toggle");
    for (const char* word : {"", "Press", "down", "press ", "toggle\n"}) EXPECT_EQ(keyCommandNamed(word), std::nullopt);
}

TEST(KeyCommandsTest, PressAndReleaseAreTheChosenKeyGoingDownAndUp) {
    fakes::FakePreferences preferences;
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    CommandKeyEvents commands([&] { return keyOf(preferences); });
    std::vector<KeyEvent> seen;
    ASSERT_TRUE(commands.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); }));

    commands.perform(KeyCommand::press);
    commands.perform(KeyCommand::release);
    // The key is named afresh for every command.
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightCommand);
    commands.perform(KeyCommand::press);
    // Modifier keys come as flagsChanged. A press sets the key's flag in the mask, and a release
    // reports the same key code with a mask of 0. The third event shows the new choice,
    // rightCommand with the command flag.
    EXPECT_EQ(seen, (std::vector<KeyEvent>{{Type::flagsChanged, KeyCode::rightOption, ModifierMask::option},
                                           {Type::flagsChanged, KeyCode::rightOption, 0},
                                           {Type::flagsChanged, KeyCode::rightCommand, ModifierMask::command}}));
}

TEST(KeyCommandsTest, TheHotkeyMonitorHearsCommandsAsTheKey) {
    struct Case {
        const char* name;
        std::vector<KeyCommand> commands;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"hold", {KeyCommand::press, KeyCommand::release}, {"press", "release"}},
        // A binding that repeats while the key is held says press again: no new press.
        {"repeated press", {KeyCommand::press, KeyCommand::press, KeyCommand::release}, {"press", "release"}},
        // A double tap: the dictation controller starts a hands-free take on it,
        // and a take in hands-free mode ends on its first press.
        {"toggle", {KeyCommand::toggle}, {"press", "release", "press", "release"}},
        {"toggle twice", {KeyCommand::toggle, KeyCommand::toggle},
         {"press", "release", "press", "release", "press", "release", "press", "release"}},
        {"release alone", {KeyCommand::release}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePreferences preferences;
        HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
        // The command source reads this outer preferences object, while the monitor reads the
        // Listener's own. Both are set to rightOption so that the key the commands produce is the
        // one the monitor watches.
        CommandKeyEvents commands([&] { return keyOf(preferences); });
        Listener listener(commands);
        HotkeyChoice::setCurrent(listener.preferences, HotkeyChoice::rightOption);
        listener.monitor.install();
        for (KeyCommand command : c.commands) commands.perform(command);
        EXPECT_EQ(listener.heard, c.heard);
    }
}

TEST(KeyCommandsTest, ACommandIssuedBeforeTheLastOnePerformedIsDropped) {
    // Two processes started a moment apart can deliver their commands swapped:
    // a quick tap's release arriving before its press must not leave the key down.
    fakes::FakePreferences preferences;
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    CommandKeyEvents commands([&] { return keyOf(preferences); });
    Listener listener(commands);
    HotkeyChoice::setCurrent(listener.preferences, HotkeyChoice::rightOption);
    listener.monitor.install();

    // The release at 2000 is performed first, and with the key not down it is heard as nothing, as
    // in "release alone". The press at 1000 is older than the last performed command and is
    // dropped, so the key stays up.
    commands.perform(KeyCommand::release, 2000);
    commands.perform(KeyCommand::press, 1000);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(listener.monitor.isDown());
    // 3000 is later than 2000, so this press is performed. A command without a moment is always
    // performed, so the release that follows completes the pair.
    commands.perform(KeyCommand::press, 3000);
    commands.perform(KeyCommand::release); // no moment known: performed
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"press", "release"}));
}

// A global monitor on the merged source is installed on every source. A local monitor goes only to
// the first source that accepts it: first gets one local monitor and second gets none.
TEST(MergedKeyEventsTest, GlobalMonitorsHearEverySourceAndLocalOnesTheFirstThatOffersThem) {
    fakes::FakeKeyEvents first;
    fakes::FakeKeyEvents second;
    MergedKeyEvents merged({&first, &second});
    std::vector<KeyEvent> global, local;
    const auto globalToken = merged.addGlobalMonitor([&](const KeyEvent& event) { global.push_back(event); });
    const auto localToken = merged.addLocalMonitor([&](const KeyEvent& event) { local.push_back(event); });
    ASSERT_TRUE(globalToken && localToken);
    EXPECT_EQ(first.localCount(), 1u);
    EXPECT_EQ(second.localCount(), 0u);

    first.keyDown(1);
    second.keyDown(2);
    // The local event sent through first reaches only the local monitor, while keyDown on either
    // source reaches the global one, in the order sent.
    first.sendLocal({Type::keyDown, 3, 0});
    EXPECT_EQ(global, (std::vector<KeyEvent>{{Type::keyDown, 1, 0}, {Type::keyDown, 2, 0}}));
    EXPECT_EQ(local, (std::vector<KeyEvent>{{Type::keyDown, 3, 0}}));

    merged.removeMonitor(*globalToken);
    merged.removeMonitor(*localToken);
    // Each token removes what it installed from every underlying source, so the total count of
    // monitors falls to zero.
    EXPECT_EQ(first.globalCount() + second.globalCount() + first.localCount(), 0u);
}

TEST(MergedKeyEventsTest, AMonitorIsRefusedOnlyWhenEverySourceRefusesIt) {
    fakes::FakeKeyEvents refusing;
    refusing.refuseGlobal = true;
    fakes::FakeKeyEvents accepting;
    // One accepting source is enough for the merged source to hand out a token.
    EXPECT_TRUE(MergedKeyEvents({&refusing, &accepting}).addGlobalMonitor([](const KeyEvent&) {}));
    EXPECT_FALSE(MergedKeyEvents({&refusing}).addGlobalMonitor([](const KeyEvent&) {}));
    // With no sources at all there is nothing to accept the monitor, so it is refused.
    EXPECT_FALSE(MergedKeyEvents({}).addLocalMonitor([](const KeyEvent&) {}));
}

} // namespace
} // namespace tandemo::keys
