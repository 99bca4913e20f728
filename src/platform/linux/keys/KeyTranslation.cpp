/*
 * Translates X keysyms into the application's key events while tracking which modifier keys are
 * held. A modifier's press or release becomes a flags-changed event whose flags come from the held
 * set; any other key gives a key-down only when pressed, as Escape or one shared code, carrying
 * the current modifier flags.
 */
#include "KeyTranslation.h"

#include <X11/keysym.h>

#include <array>

namespace tandemo::keys {

namespace {

struct ModifierKey {
    unsigned long keysym;
    std::uint16_t keyCode;
    std::uint64_t flag;
};

// XF86XK_Fn: its header cannot be used in constant expressions.
constexpr unsigned long fnKeysym = 0x100811D0;
constexpr std::uint64_t shiftFlag = 0x20000;
constexpr std::uint64_t controlFlag = 0x40000;
constexpr std::uint64_t capsLockFlag = 0x10000;

// Several keysyms may share a key code or a flag; e.g. Alt_R and ISO_Level3_Shift both map to
// rightOption, and both Shift keys give shiftFlag.
constexpr std::array modifierKeys{
    ModifierKey{XK_Alt_R, KeyCode::rightOption, ModifierMask::option},
    ModifierKey{XK_ISO_Level3_Shift, KeyCode::rightOption, ModifierMask::option},
    ModifierKey{XK_Super_R, KeyCode::rightCommand, ModifierMask::command},
    ModifierKey{fnKeysym, KeyCode::function, ModifierMask::function},
    ModifierKey{XK_Alt_L, 58, ModifierMask::option},
    ModifierKey{XK_Super_L, 55, ModifierMask::command},
    ModifierKey{XK_Shift_L, 56, shiftFlag},
    ModifierKey{XK_Shift_R, 60, shiftFlag},
    ModifierKey{XK_Control_L, 59, controlFlag},
    ModifierKey{XK_Control_R, 62, controlFlag},
    ModifierKey{XK_Caps_Lock, 57, capsLockFlag},
};

const ModifierKey* modifierKey(unsigned long keysym) {
    for (const ModifierKey& key : modifierKeys)
        if (key.keysym == keysym) return &key;
    return nullptr;
}

} // namespace

std::uint64_t KeyTranslator::modifierFlags() const {
    std::uint64_t flags = 0;
    for (unsigned long keysym : m_heldModifiers)
        if (const ModifierKey* key = modifierKey(keysym)) flags |= key->flag;
    return flags;
}

std::uint64_t KeyTranslator::flagsAfterChangeOf(std::uint16_t keyCode, std::uint64_t flag) const {
    std::uint64_t flags = 0;
    for (unsigned long keysym : m_heldModifiers) {
        const ModifierKey* key = modifierKey(keysym);
        // A held key adds its flag unless it shares the changing key's flag under another code;
        // e.g. releasing Shift_R while Shift_L stays held still clears the shift flag in this
        // event.
        if (key && (key->flag != flag || key->keyCode == keyCode)) flags |= key->flag;
    }
    return flags;
}

std::optional<KeyEvent> KeyTranslator::translate(unsigned long keysym, bool press) {
    if (keysym == noSymbol || keysym == voidSymbol) return std::nullopt;
    if (const ModifierKey* key = modifierKey(keysym)) {
        // A press of a modifier already held yields no event, so the same press is not reported
        // twice.
        if (press && !m_heldModifiers.insert(keysym).second) return std::nullopt;
        if (!press) m_heldModifiers.erase(keysym);
        return KeyEvent{KeyEvent::Type::flagsChanged, key->keyCode, flagsAfterChangeOf(key->keyCode, key->flag)};
    }
    if (!press) return std::nullopt;
    std::uint16_t code = keysym == XK_Escape ? KeyCode::escape : otherKey;
    return KeyEvent{KeyEvent::Type::keyDown, code, modifierFlags()};
}

} // namespace tandemo::keys
