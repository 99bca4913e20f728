#pragma once

#include "platform/KeyEvents.h"
#include "platform/linux/keys/DictationKey.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

namespace tandemo::evdev {

// The Linux input key code (KEY_RIGHTALT …) of a key of the application's key
// model that can dictate; nothing for other key codes.
std::optional<std::uint16_t> inputCodeOf(std::uint16_t keyCode);

// Turns the key events of every keyboard (Linux input key codes; value 1
// press, 0 release, 2 auto-repeat) into the application's key model, telling
// apart only the dictation key and Escape:
//   the dictation key → flags-changed with its own flag while it is held on
//       any keyboard, without it once no keyboard holds it, whatever other
//       modifiers are held (Right Alt released while Left Alt is down is up);
//       its auto-repeat gives nothing
//   Escape → key-down 53, again on every repeat
//   any other key going down or repeating → key-down of `otherKey`, which
//       says only that some other key was typed, never which
// Releases of other keys give nothing.
class KeyboardKeys {
public:
    static constexpr std::uint16_t otherKey = 0xFFFF;

    std::optional<KeyEvent> handle(int keyboard, std::uint16_t code, int value, const keys::DictationKey& key);
    // A keyboard went away: the dictation key is up unless another keyboard holds it.
    std::optional<KeyEvent> forget(int keyboard, const keys::DictationKey& key);

private:
    std::optional<KeyEvent> report(const keys::DictationKey& key);

    // Keys that can dictate, held now: (keyboard, input code).
    std::set<std::pair<int, std::uint16_t>> m_held;
    bool m_reportedDown = false;
    std::uint16_t m_reportedCode = 0;
};

} // namespace tandemo::evdev
