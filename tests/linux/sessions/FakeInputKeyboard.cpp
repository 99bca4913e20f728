/*
 * Types keys into a KWin session through the fake-input protocol. The constructor connects, binds
 * fake input during one registry roundtrip if it is offered, and authenticates. Every key event is
 * followed by a roundtrip, so it has reached KWin when the call returns; without fake input each
 * call does nothing.
 */
#include "FakeInputKeyboard.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <vector>

namespace tandemo::testing {

namespace {

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto** fakeInput = static_cast<org_kde_kwin_fake_input**>(data);
    // Only version 4 or later is taken, and it is bound at version 4 whatever higher version is
    // offered.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        *fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void withdraw(void*, wl_registry*, uint32_t) {}

} // namespace

FakeInputKeyboard::FakeInputKeyboard(const char* display) : m_display(wl_display_connect(display)) {
    if (!m_display) return;
    static const wl_registry_listener listener{&announce, &withdraw};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, &m_fakeInput);
    // The roundtrip lets announce run for every global, so m_fakeInput is set before it is tested.
    wl_display_roundtrip(m_display);
    if (m_fakeInput) org_kde_kwin_fake_input_authenticate(m_fakeInput, "Tandemo tests", "Presses keys");
}

FakeInputKeyboard::~FakeInputKeyboard() {
    if (m_fakeInput) org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

void FakeInputKeyboard::send(std::uint32_t key, std::uint32_t state) {
    if (!m_fakeInput) return;
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, key, state);
    wl_display_roundtrip(m_display);
}

void FakeInputKeyboard::press(std::uint32_t key) { send(key, 1); }
void FakeInputKeyboard::release(std::uint32_t key) { send(key, 0); }

void FakeInputKeyboard::tap(std::initializer_list<std::uint32_t> chord) {
    const std::vector<std::uint32_t> keys(chord);
    for (std::uint32_t key : keys) press(key);
    // tap({A, B}) presses A then B and releases B then A.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) release(*key);
}

} // namespace tandemo::testing
