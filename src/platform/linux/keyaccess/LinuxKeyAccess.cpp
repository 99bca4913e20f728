/*
 * Builds the set-up step shown for the dictation key from a KeySituation. Each source has its own
 * title and text, and one fact of that source (a shortcut trigger, a readable keyboard, an arrived
 * command) sets the step's leading flag and chooses its wording. A session that shows the keys
 * typed elsewhere gets no step at all.
 */
#include "LinuxKeyAccess.h"

namespace tandemo::keyaccess {

namespace {

// The command that lets this user read the keyboard devices (from the next login on).
const QString inputGroupCommand = QStringLiteral("sudo usermod -aG input $USER");
// Offered in both the keyboard-devices and the commands texts as the alternative of a desktop key
// binding.
const QString bindingHint =
    QStringLiteral("Bind a key to “tandemo --dictation-key toggle” in your desktop’s shortcut settings");

} // namespace

std::optional<KeyAccessStep> keyAccessStep(const KeySituation& situation, const QString& keyName) {
    using Source = KeySituation::Source;
    switch (situation.source) {
    case Source::sessionKeys: return std::nullopt;
    case Source::desktopShortcut:
        // A non-empty trigger means the desktop already gives the shortcut a key, so the step's
        // flag is true and its text names that key.
        if (!situation.shortcutTrigger.isEmpty())
            return KeyAccessStep{true, QStringLiteral("Dictation shortcut"),
                                 QStringLiteral("Your desktop hands ") + situation.shortcutTrigger +
                                     QStringLiteral(" to Tandemo as the dictation key. Change it in its shortcut "
                                                    "settings.")};
        return KeyAccessStep{false, QStringLiteral("Dictation shortcut"),
                             QStringLiteral("Give Tandemo’s “Dictate while held” shortcut a key in your desktop’s "
                                            "shortcut settings: here no app sees the keys typed into another.")};
    case Source::keyboardDevices:
        // keyName enters both the title and the text; e.g. a keyName of "Fn" gives the title "Fn
        // from the keyboard".
        if (situation.keyboardReadable)
            return KeyAccessStep{true, keyName + QStringLiteral(" from the keyboard"),
                                 QStringLiteral("Tandemo reads ") + keyName +
                                     QStringLiteral(" and Escape straight from the keyboard, and nothing else "
                                                    "you type.")};
        return KeyAccessStep{false, keyName + QStringLiteral(" from the keyboard"),
                             QStringLiteral("To read ") + keyName +
                                 QStringLiteral(" from the keyboard, Tandemo needs the input group: run “") +
                                 inputGroupCommand + QStringLiteral("”, then log out and back in. ") + bindingHint +
                                 QStringLiteral(" instead, if you like.")};
    case Source::commands:
        // Here the flag follows commandArrived alone, while the text is the same whether or not a
        // command came.
        return KeyAccessStep{situation.commandArrived, QStringLiteral("Dictation key"),
                             QStringLiteral("Here no app sees the keys typed into another. ") + bindingHint +
                                 QStringLiteral(", or let Tandemo read ") + keyName +
                                 QStringLiteral(" from the keyboard: run “tandemo-defaults write "
                                                "dictation.readKeyboardDevices -bool true” and “") +
                                 inputGroupCommand + QStringLiteral("”, then log out and back in.")};
    }
    // Reached only for a source value outside the four the switch handles.
    return std::nullopt;
}

} // namespace tandemo::keyaccess
