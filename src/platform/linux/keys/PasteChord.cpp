/*
 * Chooses the paste keys for the focused application by matching its names against a fixed table
 * of terminal emulators. It also spells a chord out as Linux input key codes, for the key
 * synthesizers to press.
 */
#include "PasteChord.h"

#include <linux/input-event-codes.h>

namespace tandemo::keys {

PasteChord pasteChordFor(const QStringList& names) {
    // Terminal emulators by WM_CLASS part, application id or executable, lower case.
    static const QStringList terminals{
        QStringLiteral("gnome-terminal"),   QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),              QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("ptyxis"),           QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),  QStringLiteral("yakuake"),
        QStringLiteral("xfce4-terminal"),   QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),       QStringLiteral("qterminal"),
        QStringLiteral("terminator"),       QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"), QStringLiteral("guake"),
        QStringLiteral("tilda"),            QStringLiteral("terminology"),
        QStringLiteral("alacritty"),        QStringLiteral("kitty"),
        QStringLiteral("wezterm"),          QStringLiteral("wezterm-gui"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("foot"),
        QStringLiteral("footclient"),       QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("ghostty"),          QStringLiteral("sakura"),
        QStringLiteral("deepin-terminal"),  QStringLiteral("io.elementary.terminal"),
        QStringLiteral("cool-retro-term"),  QStringLiteral("xterm"),
        QStringLiteral("uxterm"),           QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),             QStringLiteral("st-256color"),
    };
    // Each name is lowered before the lookup and the table holds only lower case, so "Konsole" and
    // "konsole" match alike. The first name found in the table decides, and an empty list gives
    // Ctrl+V.
    for (const QString& name : names)
        if (terminals.contains(name.toLower())) return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

std::vector<std::uint32_t> inputKeyCodes(PasteChord chord) {
    // Control comes first and V last so the modifiers are already held when V arrives. For
    // Ctrl+Shift+V the presses go KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V, and the releases go V,
    // Shift, Control.
    if (chord == PasteChord::controlShiftV) return {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V};
    return {KEY_LEFTCTRL, KEY_V};
}

} // namespace tandemo::keys
