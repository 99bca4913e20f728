#include "VirtualKeyboardKeySynth.h"

#include "WaylandConnection.h"
#include "platform/linux/keys/ModifierTapMask.h"

#include <chrono>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace tandemo::wayland {

namespace {

// Evdev key codes (the keymap's key codes less 8).
constexpr std::uint32_t leftControlKey = 29;
constexpr std::uint32_t leftShiftKey = 42;
constexpr std::uint32_t vKey = 47;

std::uint32_t now() {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The text of `keymap` with the mask key typing the mask's keysym; the text
// as it is where that cannot be added.
QByteArray withMaskKey(xkb_context* context, xkb_keymap* keymap) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    QByteArray whole(text);
    std::free(text);
    const char* keyName = xkb_keymap_key_get_name(keymap, keys::modifierTapMaskKeymapCode);
    char keysymName[64];
    if (!keyName || xkb_keysym_get_name(keys::modifierTapMaskKeysym, keysymName, sizeof keysymName) <= 0) return whole;
    // The symbols section ends at the first line "};" after its start.
    const qsizetype symbols = whole.indexOf("xkb_symbols");
    const qsizetype end = symbols < 0 ? -1 : whole.indexOf("\n};", symbols);
    if (end < 0) return whole;
    QByteArray patched = whole;
    patched.insert(end, QByteArray("\n\tkey <") + keyName + "> { [ " + keysymName + " ] };");
    xkb_keymap* check = xkb_keymap_new_from_string(context, patched.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!check) return whole;
    xkb_keymap_unref(check);
    return patched;
}

// The keymap in a memory file the compositor can map.
int keymapFile(const QByteArray& keymap) {
    const int fd = ::memfd_create("tandemo-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // The compositor reads a NUL-terminated text.
    const qsizetype size = keymap.size() + 1;
    if (::write(fd, keymap.constData(), size_t(size)) != ssize_t(size)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct VirtualKeyboardKeySynth::Keyboard {
    std::shared_ptr<Connection> connection;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::function<QStringList()> focusedApplicationNames;
    std::uint32_t controlMask = 0;
    std::uint32_t shiftMask = 0;

    ~Keyboard() {
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        connection->flush();
    }

    void key(std::uint32_t code, bool down) {
        zwp_virtual_keyboard_v1_key(keyboard, now(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    void modifiers(std::uint32_t depressed) { zwp_virtual_keyboard_v1_modifiers(keyboard, depressed, 0, 0, 0); }
};

std::unique_ptr<VirtualKeyboardKeySynth> VirtualKeyboardKeySynth::create(
    std::shared_ptr<Connection> connection, std::function<QStringList()> focusedApplicationNames) {
    if (!connection || connection->isLost() || !connection->seat()) return nullptr;

    // A whole US keyboard: GTK 3 ignores a Ctrl+V typed with a keymap of just
    // the three keys it needs. Compiled here for the keymap's text and the
    // masks of its modifiers.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    xkb_keymap* compiled = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
    const QByteArray keymap = compiled ? withMaskKey(context, compiled) : QByteArray();
    xkb_context_unref(context);
    if (!compiled) return nullptr;
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->connection = std::move(connection);
    keyboard->focusedApplicationNames = std::move(focusedApplicationNames);
    keyboard->controlMask = 1u << xkb_keymap_mod_get_index(compiled, XKB_MOD_NAME_CTRL);
    keyboard->shiftMask = 1u << xkb_keymap_mod_get_index(compiled, XKB_MOD_NAME_SHIFT);
    xkb_keymap_unref(compiled);

    keyboard->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        keyboard->connection->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!keyboard->manager) return nullptr;
    const int fd = keymapFile(keymap);
    if (fd < 0) return nullptr;
    keyboard->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard->manager, keyboard->connection->seat());
    zwp_virtual_keyboard_v1_keymap(keyboard->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   std::uint32_t(keymap.size() + 1));
    ::close(fd);
    // A compositor that refuses the keyboard ends the connection here.
    if (!keyboard->connection->roundtrip()) return nullptr;
    return std::unique_ptr<VirtualKeyboardKeySynth>(new VirtualKeyboardKeySynth(std::move(keyboard)));
}

VirtualKeyboardKeySynth::VirtualKeyboardKeySynth(std::unique_ptr<Keyboard> keyboard)
    : m_keyboard(std::move(keyboard)) {}

VirtualKeyboardKeySynth::~VirtualKeyboardKeySynth() = default;

void VirtualKeyboardKeySynth::postPaste() {
    Keyboard& k = *m_keyboard;
    if (k.connection->isLost()) return;
    const bool terminal = keys::pasteChordFor(k.focusedApplicationNames()) == keys::PasteChord::controlShiftV;

    // As a physical keyboard reports it: each modifier key, then the state it makes.
    std::uint32_t held = k.controlMask;
    k.key(leftControlKey, true);
    k.modifiers(held);
    if (terminal) {
        held |= k.shiftMask;
        k.key(leftShiftKey, true);
        k.modifiers(held);
    }
    k.key(vKey, true);
    k.key(vKey, false);
    if (terminal) {
        held &= ~k.shiftMask;
        k.key(leftShiftKey, false);
        k.modifiers(held);
    }
    k.key(leftControlKey, false);
    k.modifiers(0);
    k.connection->flush();
}

void VirtualKeyboardKeySynth::maskModifierTap() {
    Keyboard& k = *m_keyboard;
    if (k.connection->isLost()) return;
    k.key(keys::modifierTapMaskKey, true);
    k.key(keys::modifierTapMaskKey, false);
    k.connection->flush();
}

} // namespace tandemo::wayland
