#pragma once

#include <QStringList>

#include <cstdint>
#include <vector>

namespace tandemo::keys {

// The keys that paste in a given application.
enum class PasteChord {
    controlV,      // Ctrl+V: every application but terminals
    controlShiftV, // Ctrl+Shift+V: terminal emulators, where Ctrl+V types a control character
};

// Ctrl+Shift+V when any of `names` (whatever the letter case) is that of a
// terminal emulator in a table of known terminals, Ctrl+V otherwise. The names
// are those a desktop knows the focused application by: the two parts of an
// X11 window's WM_CLASS, a Wayland application id, the name of its executable.
PasteChord pasteChordFor(const QStringList& names);

// The keys of `chord` as Linux input key codes (KEY_LEFTCTRL …), in the order
// they go down; they come up in the reverse order.
std::vector<std::uint32_t> inputKeyCodes(PasteChord chord);

} // namespace tandemo::keys
