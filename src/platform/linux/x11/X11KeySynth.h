#pragma once

#include "platform/KeySynth.h"

#include <QString>

#include <memory>

namespace tandemo::x11 {

class Connection;
struct ClientWindow;

// The keys that paste in a given application.
enum class PasteChord {
    controlV,      // Ctrl+V: every application but terminals
    controlShiftV, // Ctrl+Shift+V: terminal emulators, where Ctrl+V types a control character
};

// Ctrl+Shift+V for a window of a terminal emulator (told by either part of its
// WM_CLASS, whatever the letter case, through a table of known terminals),
// Ctrl+V for every other window.
PasteChord pasteChordFor(const QString& instanceName, const QString& className);

// Posts the paste chord through XTest into the focused window, choosing the
// chord from the active window (_NET_ACTIVE_WINDOW). The chord carries its own
// modifiers and no others: it waits briefly for modifiers the user holds
// (letGoOfModifiers). Returns once the X server has the events; without an X
// server or XTEST nothing is posted.
class X11KeySynth final : public KeySynth {
public:
    X11KeySynth();
    ~X11KeySynth() override;

    void postPaste() override;

private:
    std::shared_ptr<Connection> m_connection;
};

} // namespace tandemo::x11
