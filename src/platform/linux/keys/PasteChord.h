#pragma once

#include <QStringList>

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

} // namespace tandemo::keys
