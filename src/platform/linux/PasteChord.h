#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tandemo {

// The keys that paste in a given application.
enum class PasteChord {
    controlV,      // Ctrl+V: every application but terminals
    controlShiftV, // Ctrl+Shift+V: terminal emulators, where Ctrl+V types a control character
};

// Ctrl+Shift+V when any of `names` names a terminal emulator (a part of a
// window's WM_CLASS, an executable's file name or an application id, told
// through a table of known terminals, whatever the letter case), Ctrl+V
// otherwise.
PasteChord pasteChordFor(const QStringList& names);

// The chord for a window of process `pid`, told from the file names of its
// executable and of the program its command line starts (and, for a script,
// of the script). Ctrl+V when the process cannot be read.
PasteChord pasteChordForProcess(qint64 pid);

// The keys of `chord` as Linux input key codes (KEY_LEFTCTRL …), in the order
// they go down; they come up in the reverse order.
std::vector<std::uint32_t> inputKeyCodes(PasteChord chord);

} // namespace tandemo
