/*
 * Checks keyAccessStep, which turns a KeySituation into the step the user is shown, or into no
 * step at all. A table of cases sets the source, a shortcut trigger and two flags, and for each
 * one checks whether a step exists, whether it counts as done, and a phrase its detail must hold.
 * A second test ties the opt-in command to PreferenceKey::readKeyboardDevices and to the key name
 * passed in.
 */
#include "core/foundation/Config.h"
#include "platform/linux/keyaccess/LinuxKeyAccess.h"

#include <gtest/gtest.h>

namespace tandemo::keyaccess {
namespace {

using Source = KeySituation::Source;

TEST(LinuxKeyAccessTest, EachKeySourceSaysWhatIsLeftToDo) {
    struct Case {
        const char* name;
        KeySituation situation;
        std::optional<bool> done; // nothing: no step
        const char* detailHolds;
    };
    const Case cases[] = {
        {"X11 shows every key", {Source::sessionKeys, {}, false, false}, std::nullopt, ""},
        {"a shortcut with a key",
         {Source::desktopShortcut, QStringLiteral("Meta+D"), false, false},
         true,
         "Your desktop hands Meta+D to Tandemo"},
        {"a shortcut without one", {Source::desktopShortcut, {}, false, false}, false, "shortcut settings"},
        {"keyboard readable", {Source::keyboardDevices, {}, true, false}, true, "nothing else you type"},
        {"keyboard not readable",
         {Source::keyboardDevices, {}, false, false},
         false,
         "run “sudo usermod -aG input $USER”, then log out and back in"},
        {"commands, none yet", {Source::commands, {}, false, false}, false, "tandemo --dictation-key toggle"},
        {"commands arriving", {Source::commands, {}, false, true}, true, "tandemo --dictation-key toggle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<KeyAccessStep> step = keyAccessStep(c.situation, QStringLiteral("Right Alt"));
        // ASSERT stops the whole test at the first case whose step presence is wrong, because the
        // dereferences of step and c.done below need both to hold a value.
        ASSERT_EQ(step.has_value(), c.done.has_value());
        if (!step) continue;
        EXPECT_EQ(step->done, *c.done);
        // Streaming the detail means a failure shows the actual wording, since contains itself
        // only reports true or false.
        EXPECT_TRUE(step->detail.contains(QString::fromUtf8(c.detailHolds))) << step->detail.toStdString();
    }
}

TEST(LinuxKeyAccessTest, TheOptInCommandNamesThePreferenceTheApplicationReads) {
    const auto step = keyAccessStep({Source::commands, {}, false, false}, QStringLiteral("Right Alt"));
    ASSERT_TRUE(step);
    // The expected command is built from the same PreferenceKey constant the application reads, so
    // if the preference is renamed, this test follows it.
    EXPECT_TRUE(step->detail.contains(QStringLiteral("tandemo-defaults write ") +
                                      QString(PreferenceKey::readKeyboardDevices) + QStringLiteral(" -bool true")))
        << step->detail.toStdString();
    EXPECT_TRUE(step->detail.contains(QStringLiteral("Right Alt from the keyboard")));
}

} // namespace
} // namespace tandemo::keyaccess
