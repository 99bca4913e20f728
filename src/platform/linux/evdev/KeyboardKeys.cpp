#include "KeyboardKeys.h"

#include "platform/KeyEvents.h"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace tandemo::evdev {

namespace {

constexpr int release = 0;
constexpr int press = 1;

} // namespace

std::optional<std::uint16_t> inputCodeOf(std::uint16_t keyCode) {
    switch (keyCode) {
    case KeyCode::rightOption: return KEY_RIGHTALT;
    case KeyCode::rightCommand: return KEY_RIGHTMETA;
    case KeyCode::function: return KEY_FN;
    default: return std::nullopt;
    }
}

std::optional<KeyEvent> KeyboardKeys::handle(int keyboard, std::uint16_t code, int value,
                                             const keys::DictationKey& key) {
    const bool canDictate = code == KEY_RIGHTALT || code == KEY_RIGHTMETA || code == KEY_FN;
    if (canDictate && value == press) m_held.emplace(keyboard, code);
    if (canDictate && value == release) m_held.erase({keyboard, code});
    if (canDictate && inputCodeOf(key.keyCode) == code) return value == 2 ? std::nullopt : report(key);

    if (value == release) return std::nullopt;
    return KeyEvent{KeyEvent::Type::keyDown, code == KEY_ESC ? KeyCode::escape : otherKey, 0};
}

std::optional<KeyEvent> KeyboardKeys::forget(int keyboard, const keys::DictationKey& key) {
    std::erase_if(m_held, [keyboard](const auto& held) { return held.first == keyboard; });
    return report(key);
}

std::optional<KeyEvent> KeyboardKeys::report(const keys::DictationKey& key) {
    const std::optional<std::uint16_t> code = inputCodeOf(key.keyCode);
    const bool down = code && std::ranges::any_of(m_held, [&](const auto& held) { return held.second == *code; });
    // A newly chosen key has not been reported down yet.
    if (key.keyCode != m_reportedCode) {
        m_reportedCode = key.keyCode;
        m_reportedDown = false;
    }
    if (down == m_reportedDown) return std::nullopt;
    m_reportedDown = down;
    return KeyEvent{KeyEvent::Type::flagsChanged, key.keyCode, down ? key.flag : 0};
}

} // namespace tandemo::evdev
