#pragma once

#include <chrono>
#include <vector>

// Xlib's Display, without pulling Xlib's macros into every includer.
struct _XDisplay;

namespace tandemo::x11 {

// The modifier keys (Shift, Ctrl, Alt, Super, AltGr…) down on the X server's
// core keyboard now, as key codes.
std::vector<unsigned int> heldModifierKeys(_XDisplay* display);

// Clears the way for a synthetic key chord: a modifier the user still holds
// would join it (Ctrl+V held with the dictation key becomes Ctrl+Alt+V, which
// pastes nothing). Waits up to `patience` for the held modifiers to come up, as
// they do at the end of a tap, then lets go of those still held through XTest.
// Keys held on a real keyboard are beyond XTest's reach; only a held key that
// another client synthesised (a remote desktop, an on-screen keyboard, a
// script) goes up that way. Returns once the X server has the events.
void letGoOfModifiers(_XDisplay* display, std::chrono::milliseconds patience);

} // namespace tandemo::x11
