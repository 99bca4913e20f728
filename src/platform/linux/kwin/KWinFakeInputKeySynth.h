#pragma once

#include "platform/KeySynth.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace tandemo::kwin {

// The paste chord through KWin's fake-input protocol (org_kde_kwin_fake_input),
// on a Wayland connection of its own. KWin offers the protocol only to
// programs whose desktop file lists it under X-KDE-Wayland-Interfaces; others
// never see it, and then nothing is posted. Keys go as Linux input key codes:
// keys::pasteChordFor over the names `focusedApplicationNames` gives for the
// application that has the focus (Ctrl+Shift+V for terminals). A modifier tap
// is masked with the mask key (keys::modifierTapMaskKey), which KWin adds to
// the keys held on the real keyboard.
// Text cannot be typed this way (key codes only; what they type depends on
// the keyboard layout).
class KWinFakeInputKeySynth final : public KeySynth {
public:
    // The protocol version that brought keyboard keys.
    static constexpr unsigned keyboardVersion = 4;

    // Connects to the compositor named by WAYLAND_DISPLAY (`display`, when
    // given) and asks for fake input.
    explicit KWinFakeInputKeySynth(std::function<QStringList()> focusedApplicationNames, const char* display = nullptr);
    ~KWinFakeInputKeySynth() override;
    KWinFakeInputKeySynth(const KWinFakeInputKeySynth&) = delete;
    KWinFakeInputKeySynth& operator=(const KWinFakeInputKeySynth&) = delete;

    // Whether the compositor offered fake input with keyboard keys.
    bool isAvailable() const { return m_fakeInput != nullptr; }

    void postPaste() override;
    void maskModifierTap() override;

private:
    // Whether keys can go out now; reads the compositor's announcements first
    // (the protocol may have been withdrawn).
    bool canSend();
    // Presses the keys of `codes` in order, then releases them in reverse.
    void pressAndRelease(const std::vector<std::uint32_t>& codes);
    static void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void withdraw(void* data, wl_registry* registry, uint32_t name);

    std::function<QStringList()> m_focusedApplicationNames;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    uint32_t m_fakeInputName = 0;
};

} // namespace tandemo::kwin
