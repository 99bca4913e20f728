#include "platform/KeyEvents.h"
#include "platform/linux/keys/KeyTranslation.h"
#include "platform/linux/keys/PasteChord.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <vector>

namespace tandemo::keys {
namespace {

using Type = KeyEvent::Type;

struct Stroke {
    unsigned long keysym;
    bool press;
    std::optional<KeyEvent> expected;
};

struct Sequence {
    const char* name;
    std::vector<Stroke> strokes;
};

constexpr std::uint64_t option = ModifierMask::option;
constexpr std::uint64_t command = ModifierMask::command;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

class KeyTranslationTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeyTranslationTest, GivesTheApplicationsKeyModel) {
    KeyTranslator translator;
    for (const Stroke& stroke : GetParam().strokes) {
        SCOPED_TRACE(::testing::Message() << std::hex << "keysym 0x" << stroke.keysym << (stroke.press ? " down" : " up"));
        EXPECT_EQ(translator.translate(stroke.keysym, stroke.press), stroke.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslationTest,
    ::testing::Values(
        Sequence{"RightAltIsRightOption",
                 {{XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}}}},
        Sequence{"AltGrIsRightOption",
                 {{XK_ISO_Level3_Shift, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}}}},
        Sequence{"RightSuperIsRightCommand",
                 {{XK_Super_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightCommand, command}},
                  {XK_Super_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightCommand, 0}}}},
        Sequence{"FnIsTheFunctionKey",
                 {{0x100811D0, true, KeyEvent{Type::flagsChanged, KeyCode::function, ModifierMask::function}}}},
        Sequence{"EscapeIsKeyDownOnly",
                 {{XK_Escape, true, KeyEvent{Type::keyDown, KeyCode::escape, 0}}, {XK_Escape, false, std::nullopt}}},
        Sequence{"LettersAreOtherKeysAndRepeat",
                 {{XK_a, true, KeyEvent{Type::keyDown, KeyTranslator::otherKey, 0}},
                  {XK_a, true, KeyEvent{Type::keyDown, KeyTranslator::otherKey, 0}},
                  {XK_a, false, std::nullopt}}},
        // What masks a tap of the dictation key comes and goes unseen.
        Sequence{"KeysThatTypeNothingGiveNothingWhileRightAltIsHeld",
                 {{XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {KeyTranslator::noSymbol, true, std::nullopt},
                  {KeyTranslator::noSymbol, false, std::nullopt},
                  {XK_VoidSymbol, true, std::nullopt},
                  {XK_VoidSymbol, false, std::nullopt},
                  {XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}}}},
        Sequence{"EachAltReportsItsOwnStateWhileTheOtherIsHeld",
                 {{XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_L, true, KeyEvent{Type::flagsChanged, 58, option}},
                  {XK_Alt_L, false, KeyEvent{Type::flagsChanged, 58, 0}},
                  {XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}}}},
        Sequence{"RightAltReleasedWhileLeftAltIsHeldGoesUp",
                 {{XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_L, true, KeyEvent{Type::flagsChanged, 58, option}},
                  {XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}},
                  {XK_a, true, KeyEvent{Type::keyDown, KeyTranslator::otherKey, option}},
                  {XK_Alt_L, false, KeyEvent{Type::flagsChanged, 58, 0}}}},
        Sequence{"AltGrAndRightAltAreOneKey",
                 {{XK_ISO_Level3_Shift, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_ISO_Level3_Shift, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}}}},
        Sequence{"RightSuperReleasedWhileLeftSuperIsHeldGoesUp",
                 {{XK_Super_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightCommand, command}},
                  {XK_Super_L, true, KeyEvent{Type::flagsChanged, 55, command}},
                  {XK_Super_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightCommand, 0}}}},
        Sequence{"OtherModifiersCarryTheirFlags",
                 {{XK_Control_L, true, KeyEvent{Type::flagsChanged, 59, control}},
                  {XK_Shift_R, true, KeyEvent{Type::flagsChanged, 60, control | shift}},
                  {XK_v, true, KeyEvent{Type::keyDown, KeyTranslator::otherKey, control | shift}},
                  {XK_Super_L, true, KeyEvent{Type::flagsChanged, 55, control | shift | command}}}},
        Sequence{"AHeldModifierThatRepeatsGivesNothingMore",
                 {{XK_Alt_R, true, KeyEvent{Type::flagsChanged, KeyCode::rightOption, option}},
                  {XK_Alt_R, true, std::nullopt}}},
        Sequence{"AReleaseOfAModifierPressedBeforeWatchingSaysItIsUp",
                 {{XK_Alt_R, false, KeyEvent{Type::flagsChanged, KeyCode::rightOption, 0}}}}),
    [](const ::testing::TestParamInfo<Sequence>& sequence) { return std::string(sequence.param.name); });

TEST(PasteChordTest, TerminalsGetControlShiftVAndEverythingElseControlV) {
    struct Case {
        const char* instance;
        const char* className;
        PasteChord expected;
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", PasteChord::controlShiftV},
        {"konsole", "konsole", PasteChord::controlShiftV},
        {"Alacritty", "Alacritty", PasteChord::controlShiftV},
        {"kitty", "kitty", PasteChord::controlShiftV},
        {"xfce4-terminal", "Xfce4-terminal", PasteChord::controlShiftV},
        {"tilix", "Tilix", PasteChord::controlShiftV},
        {"", "XTerm", PasteChord::controlShiftV},
        {"Navigator", "firefox", PasteChord::controlV},
        {"gedit", "Gedit", PasteChord::controlV},
        {"zenity", "Zenity", PasteChord::controlV},
        {"terminal-notes", "TerminalNotes", PasteChord::controlV},
        {"", "", PasteChord::controlV},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pasteChordFor({QString::fromLatin1(c.instance), QString::fromLatin1(c.className)}), c.expected)
            << c.instance << " / " << c.className;
}

} // namespace
} // namespace tandemo::keys
