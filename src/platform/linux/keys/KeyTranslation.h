#pragma once

#include "platform/KeyEvents.h"

#include <cstdint>
#include <optional>
#include <set>

namespace tandemo::keys {

// Turns key presses and releases, named by keysym (X11's keysyms, which
// xkbcommon and so every Wayland toolkit share), into the application's key
// model:
//   Right Alt (or AltGr)  → right option, key code 61, option flag
//   Right Super           → right command, key code 54, command flag
//   Fn (XF86Fn, where the keyboard reports it) → key code 63, function flag
//   Left Alt, Left Super, Shift, Control, Caps Lock → their own key codes and flags
//   Escape                → key down 53
//   a key that types nothing: no symbol in the keymap (noSymbol) or the
//     keymap's explicit nothing (voidSymbol) → nothing; such a key masks a
//     modifier tap (KeySynth::maskModifierTap)
//   every other key       → key down `otherKey`
// Modifier keys give flags-changed events carrying the flags of the modifier
// keys held after the change, where the changed key's own flag says whether
// that key itself is down: releasing Right Alt while Left Alt is held clears
// the option flag, so a dictation key released under another modifier of its
// kind still goes up. Key-down events carry the flags of every held modifier.
// Releases of other keys give nothing. A modifier press that repeats while the
// key is held gives nothing either.
class KeyTranslator {
public:
    // The key code of keys that have no counterpart in the key model.
    static constexpr std::uint16_t otherKey = 0xFFFF;
    // The keysym of a key the keymap gives no symbol (X11's NoSymbol), and the
    // keysym that says a key does nothing (VoidSymbol).
    static constexpr unsigned long noSymbol = 0;
    static constexpr unsigned long voidSymbol = 0xffffff;

    std::optional<KeyEvent> translate(unsigned long keysym, bool press);
    std::uint64_t modifierFlags() const;
    // Forgets the held modifiers (the translator missed their releases).
    void reset() { m_heldModifiers.clear(); }

private:
    // The flags of the held modifiers, the flag `flag` only for keys of `keyCode`.
    std::uint64_t flagsAfterChangeOf(std::uint16_t keyCode, std::uint64_t flag) const;

    std::set<unsigned long> m_heldModifiers;
};

} // namespace tandemo::keys
