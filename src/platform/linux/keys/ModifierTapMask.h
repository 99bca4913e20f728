#pragma once

#include <cstdint>

#include <linux/input-event-codes.h>

namespace tandemo::keys {

// The key that masks a modifier tap (KeySynth::maskModifierTap), as a Linux
// input key code: KEY_UNKNOWN, the code the kernel gives keys it cannot name.
// No keyboard layout gives it a symbol, so it types nothing and no application
// or desktop binds it, yet applications receive it as a key like any other,
// which is all the mask needs.
inline constexpr std::uint32_t modifierTapMaskKey = KEY_UNKNOWN;

// The same key in X11 and xkb keymaps, which number keys from 8.
inline constexpr std::uint32_t modifierTapMaskKeymapCode = modifierTapMaskKey + 8;

// What the mask key types in a keymap of our own (a virtual keyboard's): the
// keysym that says a key does nothing (VoidSymbol). GTK on Wayland drops key
// events that have no symbol at all, and with them the mask; this one it
// passes on, typing nothing. Where the keymap is the user's (KWin's fake
// input, the remote-desktop portal), the key has no symbol: the compositor
// (KWin's Meta, GNOME's Super) and Qt applications see it, GTK applications
// on Wayland do not.
inline constexpr std::uint32_t modifierTapMaskKeysym = 0xffffff;

} // namespace tandemo::keys
