#pragma once

#include <cstdint>
#include <initializer_list>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace tandemo::testing {

// Presses keys in a KWin session as a keyboard would, through KWin's
// fake-input protocol: the test process must be allowed it (see
// KWinSession::Options::restrictedInterfaces).
class FakeInputKeyboard {
public:
    explicit FakeInputKeyboard(const char* display);
    ~FakeInputKeyboard();
    FakeInputKeyboard(const FakeInputKeyboard&) = delete;
    FakeInputKeyboard& operator=(const FakeInputKeyboard&) = delete;

    bool isAvailable() const { return m_fakeInput != nullptr; }
    // Linux input key codes (KEY_RIGHTALT …); waits until KWin has them.
    void press(std::uint32_t key);
    void release(std::uint32_t key);
    void tap(std::initializer_list<std::uint32_t> chord);

private:
    void send(std::uint32_t key, std::uint32_t state);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
};

} // namespace tandemo::testing
