// What the hotkey monitor relies on from a source of key events, checked the
// same way against the fake and against each real source that runs here:
// XInput 2.1 raw events on X11 (Xvfb, keys sent through XTest), the key
// commands of `tandemo --dictation-key`, the two merged as an X11 session
// runs them, the desktop portal's global shortcuts (a stand-in portal on a
// private bus), the keyboard devices (keyboards made up in a umockdev test
// bed: the suite runs with its preload) and the keys Tandemo's GNOME Shell
// extension grabs in a headless GNOME Shell (keys typed through mutter's
// remote desktop; these cases run in one process, which starts the shell once).
#include "core/foundation/Config.h"
#include "fixtures/DesktopSession.h"
#include "fakes/FakeKeyEvents.h"
#include "fakes/TestSupport.h"
#include "platform/linux/keys/CommandKeyEvents.h"
#include "platform/linux/keys/KeyTranslation.h"
#include "platform/linux/keys/MergedKeyEvents.h"
#include "platform/linux/evdev/EvdevKeyEvents.h"
#include "platform/linux/portal/GlobalShortcutsKeyEvents.h"
#include "platform/linux/x11/X11KeyEvents.h"
#include "fixtures/FakeKeyboards.h"
#include "ShellInterface.h"
#include "fixtures/GnomeShellSession.h"
#include "platform/linux/gnome/GnomeShellKeyEvents.h"
#include "platform/linux/gnome/ShellExtension.h"
#include "portal/FakePortalSession.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tandemo {
namespace {

using testing::DesktopSession;
using testing::processEventsUntil;
using Type = KeyEvent::Type;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = false, .accessibilityBus = false});

constexpr keys::DictationKey rightAlt{KeyCode::rightOption, ModifierMask::option};

struct FakeRig {
    fakes::FakeKeyEvents fake;
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = true;
    KeyEvents& keys() { return fake; }
    QString unavailable() const { return {}; }
    void dictationKey(bool down) { fake.flagsChanged(rightAlt.keyCode, down ? rightAlt.flag : 0); }
    void escape() { fake.keyDown(KeyCode::escape); }
    void letter() { fake.keyDown(keys::KeyTranslator::otherKey); }
};

struct XInputRig {
    x11::X11KeyEvents xinput{[] { return false; }};
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = true;
    KeyEvents& keys() { return xinput; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    void dictationKey(bool down) { desktop.sendKey(XK_Alt_R, down); }
    void escape() { desktop.typeChord({XK_Escape}); }
    void letter() { desktop.typeChord({XK_a}); }
};

struct CommandRig {
    keys::CommandKeyEvents commands{[] { return rightAlt; }};
    static constexpr bool typesEscape = false;
    static constexpr bool typesOtherKeys = false;
    KeyEvents& keys() { return commands; }
    QString unavailable() const { return {}; }
    void dictationKey(bool down) { commands.perform(down ? keys::KeyCommand::press : keys::KeyCommand::release); }
    void escape() {}
    void letter() {}
};

// An X11 session's keys: the raw events and the key commands together; the
// keyboard drives one half, a command the other.
struct MergedRig {
    x11::X11KeyEvents xinput{[] { return false; }};
    keys::CommandKeyEvents commands{[] { return rightAlt; }};
    keys::MergedKeyEvents merged{{&xinput, &commands}};
    bool useCommand = false;
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = true;
    KeyEvents& keys() { return merged; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    void dictationKey(bool down) {
        // By keyboard and by command in turn, each press with its release.
        if (useCommand) commands.perform(down ? keys::KeyCommand::press : keys::KeyCommand::release);
        else desktop.sendKey(XK_Alt_R, down);
        if (!down) useCommand = !useCommand;
    }
    void escape() { desktop.typeChord({XK_Escape}); }
    void letter() { desktop.typeChord({XK_a}); }
};

// Two global shortcuts the desktop holds: the dictation key's and Escape's.
struct GlobalShortcutsRig {
    testing::FakePortalSession portal;
    portal::GlobalShortcutsKeyEvents shortcuts{portal.application(), [] { return rightAlt; }};
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = false;
    KeyEvents& keys() { return shortcuts; }
    QString unavailable() const { return portal.error(); }
    // The desktop tells of a shortcut once it is bound.
    bool bound() {
        return processEventsUntil([&] { return shortcuts.state() == portal::GlobalShortcutsKeyEvents::State::bound; },
                                  QDeadlineTimer(10000));
    }
    void dictationKey(bool down) {
        if (!bound()) return;
        if (down) portal.activate(QString(portal::GlobalShortcutsKeyEvents::dictationShortcut));
        else portal.deactivate(QString(portal::GlobalShortcutsKeyEvents::dictationShortcut));
    }
    void escape() {
        if (bound()) portal.activate(QString(portal::GlobalShortcutsKeyEvents::cancelShortcut));
    }
    void letter() {}
};

// A keyboard device read directly.
struct KeyboardDeviceRig {
    testing::FakeKeyboards keyboards;
    bool plugged = (keyboards.isRunning() && (keyboards.plugIn(7, false), true));
    evdev::EvdevKeyEvents devices{[] { return rightAlt; }, [] { return false; }};
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = true;
    KeyEvents& keys() { return devices; }
    QString unavailable() const {
        return plugged ? QString() : QStringLiteral("needs libumockdev-preload.so preloaded (ctest does it)");
    }
    void tap(std::uint16_t code) {
        press(code, true);
        press(code, false);
    }
    void press(std::uint16_t code, bool down) {
        keyboards.send(7, {{EV_KEY, code, down ? 1 : 0}, {EV_SYN, SYN_REPORT, 0}});
    }
    void dictationKey(bool down) { press(KEY_RIGHTALT, down); }
    void escape() { tap(KEY_ESC); }
    void letter() { tap(KEY_A); }
};

// The keys Tandemo's GNOME Shell extension grabs, in a shell the rigs share.
struct GnomeShellRig {
    static testing::GnomeShellSession& shell() {
        static testing::GnomeShellSession session({});
        return session;
    }
    std::shared_ptr<gnome::ShellExtension> extension =
        shell().isRunning() ? gnome::ShellExtension::connect(shell().connect(QStringLiteral("tandemo-contract")))
                            : nullptr;
    std::unique_ptr<gnome::GnomeShellKeyEvents> grabs =
        extension ? std::make_unique<gnome::GnomeShellKeyEvents>(extension, [] { return rightAlt; }) : nullptr;
    static constexpr bool typesEscape = true;
    static constexpr bool typesOtherKeys = false;
    KeyEvents& keys() { return *grabs; }
    QString unavailable() const {
        if (!shell().isRunning()) return shell().error();
        return grabs ? QString() : QStringLiteral("the extension did not answer: ") + shell().log();
    }
    // The extension has done what was asked of it before once it answers.
    void settled() { extension->interface().Hello().waitForFinished(); }
    void dictationKey(bool down) {
        settled();
        if (down) shell().pressKey(KEY_RIGHTALT);
        else shell().releaseKey(KEY_RIGHTALT);
    }
    // A take that records wants Escape.
    void escape() {
        grabs->setEscapeWanted(true);
        settled();
        shell().pressKey(KEY_ESC);
        shell().releaseKey(KEY_ESC);
    }
    void letter() {}
};

template <class Rig>
class KeyEventsContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString problem = rig.unavailable(); !problem.isEmpty()) GTEST_FAIL() << problem.toStdString();
    }
    // A monitor that records into `into`.
    std::optional<KeyEvents::MonitorToken> record(std::vector<KeyEvent>& into) {
        return rig.keys().addGlobalMonitor([&into](const KeyEvent& event) { into.push_back(event); });
    }
    // Waits until `events` holds `count` events (real keys arrive through the event loop).
    static bool arrived(const std::vector<KeyEvent>& events, std::size_t count) {
        return processEventsUntil([&] { return events.size() >= count; }, QDeadlineTimer(5000));
    }

    Rig rig;
};

using Rigs =
    ::testing::Types<FakeRig, XInputRig, CommandRig, MergedRig, GlobalShortcutsRig, KeyboardDeviceRig, GnomeShellRig>;
class RigNames {
public:
    template <class Rig>
    static std::string GetName(int) {
        if (std::is_same_v<Rig, FakeRig>) return "Fake";
        if (std::is_same_v<Rig, XInputRig>) return "XInputOnX11";
        if (std::is_same_v<Rig, CommandRig>) return "Commands";
        if (std::is_same_v<Rig, GlobalShortcutsRig>) return "GlobalShortcutsPortal";
        if (std::is_same_v<Rig, KeyboardDeviceRig>) return "KeyboardDevices";
        if (std::is_same_v<Rig, GnomeShellRig>) return "GnomeShellExtension";
        return "XInputAndCommands";
    }
};
TYPED_TEST_SUITE(KeyEventsContract, Rigs, RigNames);

TYPED_TEST(KeyEventsContract, TheDictationKeyGoesDownAndUpAsFlagsChangedOfItsCode) {
    std::vector<KeyEvent> seen;
    ASSERT_TRUE(this->record(seen));
    this->rig.dictationKey(true);
    ASSERT_TRUE(this->arrived(seen, 1));
    this->rig.dictationKey(false);
    ASSERT_TRUE(this->arrived(seen, 2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, Type::flagsChanged);
    EXPECT_EQ(seen[0].keyCode, KeyCode::rightOption);
    EXPECT_TRUE(seen[0].modifierFlags & ModifierMask::option);
    EXPECT_EQ(seen[1].type, Type::flagsChanged);
    EXPECT_EQ(seen[1].keyCode, KeyCode::rightOption);
    EXPECT_FALSE(seen[1].modifierFlags & ModifierMask::option);
}

TYPED_TEST(KeyEventsContract, EveryMonitorHearsEachEventOnceAndARemovedOneNothing) {
    std::vector<KeyEvent> first, second;
    const auto firstToken = this->record(first);
    ASSERT_TRUE(firstToken && this->record(second));
    this->rig.dictationKey(true);
    ASSERT_TRUE(this->arrived(second, 1));
    this->rig.keys().removeMonitor(*firstToken);
    this->rig.dictationKey(false);
    ASSERT_TRUE(this->arrived(second, 2));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 2u);
    // Unknown tokens are ignored.
    this->rig.keys().removeMonitor(*firstToken);
    this->rig.keys().removeMonitor(987654);
}

TYPED_TEST(KeyEventsContract, AMonitorRemovedByAnEarlierHandlerHearsNothingMore) {
    std::vector<KeyEvent> later;
    std::optional<KeyEvents::MonitorToken> laterToken;
    std::vector<KeyEvent> earlier;
    ASSERT_TRUE(this->rig.keys().addGlobalMonitor([&](const KeyEvent& event) {
        earlier.push_back(event);
        if (laterToken) this->rig.keys().removeMonitor(*laterToken);
    }));
    laterToken = this->record(later);
    this->rig.dictationKey(true);
    ASSERT_TRUE(this->arrived(earlier, 1));
    this->rig.dictationKey(false);
    ASSERT_TRUE(this->arrived(earlier, 2));
    EXPECT_TRUE(later.empty()) << "removed during the delivery of the first event, it still heard it";
}

TYPED_TEST(KeyEventsContract, MonitorsReinstalledFromAHandlerHearTheNextEventOnce) {
    // The hotkey monitor reinstalls its monitors while an event is delivered.
    std::vector<KeyEvent> seen;
    std::optional<KeyEvents::MonitorToken> token;
    std::function<void(const KeyEvent&)> reinstalling = [&](const KeyEvent& event) {
        seen.push_back(event);
        this->rig.keys().removeMonitor(*token);
        token = this->rig.keys().addGlobalMonitor(reinstalling);
    };
    token = this->rig.keys().addGlobalMonitor(reinstalling);
    ASSERT_TRUE(token);
    this->rig.dictationKey(true);
    ASSERT_TRUE(this->arrived(seen, 1));
    this->rig.dictationKey(false);
    ASSERT_TRUE(this->arrived(seen, 2));
    processEventsUntil([] { return false; }, QDeadlineTimer(100));
    EXPECT_EQ(seen.size(), 2u);
    this->rig.keys().removeMonitor(*token);
}

TYPED_TEST(KeyEventsContract, EscapeAndOtherKeysAreKeyDowns) {
    if (!TypeParam::typesEscape) GTEST_SKIP() << "commands only move the dictation key";
    std::vector<KeyEvent> seen;
    ASSERT_TRUE(this->record(seen));
    this->rig.escape();
    ASSERT_TRUE(this->arrived(seen, 1));
    EXPECT_EQ(seen[0], (KeyEvent{Type::keyDown, KeyCode::escape, 0}));
    if (!TypeParam::typesOtherKeys) return; // a desktop's shortcuts stand for two keys only
    this->rig.letter();
    ASSERT_TRUE(this->arrived(seen, 2));
    EXPECT_EQ(seen[1].type, Type::keyDown);
    EXPECT_NE(seen[1].keyCode, KeyCode::escape);
}

} // namespace
} // namespace tandemo
