#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/keys/PasteChord.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tandemo::wayland {

class Connection;

// Posts the paste chord through the compositor's virtual-keyboard protocol
// (wlroots compositors): a keyboard of its own with a US keymap, typing Left
// Control, Left Shift and V at their evdev places, so toolkits that go by key
// positions (browsers under another layout) see the V key as well. The
// chord comes from keys::pasteChordFor over the names `focusedApplicationNames`
// gives for the application that has the focus (Ctrl+Shift+V for terminals).
// The compositor hands the focused application this keyboard's modifier
// state, which is the chord's own, so modifiers the user holds on the real
// keyboard take no part in it. A modifier tap is masked with the mask key
// (keys::modifierTapMaskKey), which this keymap makes type nothing
// (keys::modifierTapMaskKeysym); the application sees this keyboard's
// modifiers (none) while it arrives, which breaks a tap of the modifier held
// on the real keyboard all the same.
// Returns once the requests are sent.
class VirtualKeyboardKeySynth final : public KeySynth {
public:
    // Nothing when the compositor offers no virtual keyboards or no seat.
    static std::unique_ptr<VirtualKeyboardKeySynth> create(std::shared_ptr<Connection> connection,
                                                           std::function<QStringList()> focusedApplicationNames);
    ~VirtualKeyboardKeySynth() override;

    void postPaste() override;
    void maskModifierTap() override;

private:
    struct Keyboard;
    explicit VirtualKeyboardKeySynth(std::unique_ptr<Keyboard> keyboard);

    std::unique_ptr<Keyboard> m_keyboard;
};

} // namespace tandemo::wayland
