#pragma once

#include "platform/KeySynth.h"

#include <memory>

namespace tandemo::x11 {

class Connection;

// Posts the paste chord through XTest into the focused window, choosing the
// chord (keys::pasteChordFor) from the WM_CLASS of the active window
// (_NET_ACTIVE_WINDOW). The chord carries its own modifiers and no others: it
// waits briefly for modifiers the user holds (letGoOfModifiers). Returns once
// the X server has the events; without an X server or XTEST nothing is posted.
// A modifier tap is masked with a key code the keyboard map gives no symbol:
// the mask key's (keys::modifierTapMaskKeymapCode) where it has none, else
// another; the key goes down and up beside the modifiers held.
class X11KeySynth final : public KeySynth {
public:
    X11KeySynth();
    ~X11KeySynth() override;

    void postPaste() override;
    void maskModifierTap() override;

private:
    std::shared_ptr<Connection> m_connection;
};

} // namespace tandemo::x11
