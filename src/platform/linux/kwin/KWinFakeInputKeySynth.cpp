/*
 * Sends the paste chord and the modifier-tap mask through KWin's fake-input protocol, on a Wayland
 * connection of its own. The constructor connects, binds the protocol from the registry's
 * announcements and authenticates. Each send first checks the connection and runs pending events,
 * because a withdrawn global clears the bound object. It then presses the keys in order and
 * releases them in reverse.
 */
#include "KWinFakeInputKeySynth.h"

#include "platform/linux/keys/ModifierTapMask.h"
#include "platform/linux/keys/PasteChord.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace tandemo::kwin {

namespace {

// The key state values of the fake-input keyboard_key request.
constexpr uint32_t released = 0;
constexpr uint32_t pressed = 1;

} // namespace

KWinFakeInputKeySynth::KWinFakeInputKeySynth(std::function<QStringList()> focusedApplicationNames, const char* display)
    : m_focusedApplicationNames(std::move(focusedApplicationNames)), m_display(wl_display_connect(display)) {
    // Without a display no object is created; the destructor and canSend check each pointer, so
    // such an instance stays usable and simply posts nothing.
    if (!m_display) return;
    static const wl_registry_listener listener{&KWinFakeInputKeySynth::announce, &KWinFakeInputKeySynth::withdraw};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The first round trip delivers the registry's announcements, so announce has already set
    // m_fakeInput by the check below when KWin offers the protocol.
    wl_display_roundtrip(m_display);
    if (!m_fakeInput) return;
    org_kde_kwin_fake_input_authenticate(m_fakeInput, "Tandemo", "Pastes dictated text where you are typing");
    // A second round trip makes KWin handle the authentication before the constructor returns.
    wl_display_roundtrip(m_display);
}

KWinFakeInputKeySynth::~KWinFakeInputKeySynth() {
    if (m_fakeInput) org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

void KWinFakeInputKeySynth::announce(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                     uint32_t version) {
    auto* self = static_cast<KWinFakeInputKeySynth*>(data);
    // Versions older than keyboardVersion lack the keyboard key request. The object is bound at
    // keyboardVersion itself, not at the newest version offered.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || version < keyboardVersion) return;
    self->m_fakeInputName = name;
    self->m_fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, keyboardVersion));
}

void KWinFakeInputKeySynth::withdraw(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<KWinFakeInputKeySynth*>(data);
    // Only the withdrawal of the global bound here counts; announce kept its registry name for
    // this comparison.
    if (!self->m_fakeInput || name != self->m_fakeInputName) return;
    org_kde_kwin_fake_input_destroy(self->m_fakeInput);
    self->m_fakeInput = nullptr;
}

bool KWinFakeInputKeySynth::canSend() {
    // A compositor that went away leaves the connection in error.
    if (!m_fakeInput || wl_display_get_error(m_display) != 0) return false;
    // Runs registry callbacks queued since the last send, so a withdrawal seen now clears
    // m_fakeInput before keys would go to a global that is gone.
    wl_display_dispatch_pending(m_display);
    return m_fakeInput != nullptr;
}

void KWinFakeInputKeySynth::pressAndRelease(const std::vector<std::uint32_t>& codes) {
    for (std::uint32_t key : codes) org_kde_kwin_fake_input_keyboard_key(m_fakeInput, key, pressed);
    for (auto key = codes.rbegin(); key != codes.rend(); ++key)
        org_kde_kwin_fake_input_keyboard_key(m_fakeInput, *key, released);
    // Requests stay buffered on the client until flushed, and nothing else on this connection
    // would send them.
    wl_display_flush(m_display);
}

void KWinFakeInputKeySynth::postPaste() {
    if (!canSend()) return;
    const keys::PasteChord chord =
        keys::pasteChordFor(m_focusedApplicationNames ? m_focusedApplicationNames() : QStringList());
    pressAndRelease(keys::inputKeyCodes(chord));
}

void KWinFakeInputKeySynth::maskModifierTap() {
    if (canSend()) pressAndRelease({keys::modifierTapMaskKey});
}

} // namespace tandemo::kwin
