#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tandemo {

// Virtual key codes and modifier masks of the application's key model.
namespace KeyCode {
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t escape = 53;
} // namespace KeyCode

namespace ModifierMask {
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
} // namespace ModifierMask

// One keyboard event in the application's key model: virtual key codes and
// modifier masks as above (KeyCode, ModifierMask). Backends translate their own
// keys into it (for example right Alt → KeyCode::rightOption with
// ModifierMask::option set while it is down).
struct KeyEvent {
    enum class Type {
        keyDown,      // a key that types went down (auto-repeat delivers it again)
        flagsChanged, // a modifier key went down or up; `modifierFlags` is the state after it
    };

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;

    bool operator==(const KeyEvent&) const = default;
};

// Watches key-down and flags-changed events without ever consuming, changing or
// delaying them. Handlers run on the main thread. An event goes either to the
// global monitors (it was meant for another application) or to the local ones
// (it was meant for one of this application's windows), never to both.
class KeyEvents {
public:
    using Handler = std::function<void(const KeyEvent&)>;
    using MonitorToken = std::uint64_t;

    virtual ~KeyEvents() = default;

    // Starts delivering other applications' key events to `handler`. Nothing when
    // the platform refuses (it may do so while the process lacks the permission
    // to watch the keyboard); no events arrive then.
    virtual std::optional<MonitorToken> addGlobalMonitor(Handler handler) = 0;
    // Starts delivering key events meant for this application's own windows.
    // The windows still receive every event unchanged.
    virtual std::optional<MonitorToken> addLocalMonitor(Handler handler) = 0;
    // Stops a monitor; no event reaches its handler afterwards. Unknown tokens
    // are ignored.
    virtual void removeMonitor(MonitorToken token) = 0;
    // Whether Escape matters now (while a take records). A source that sees
    // keys only by taking them from every application takes Escape only
    // then; one that watches without taking keys reports it always.
    virtual void setEscapeWanted(bool wanted) { (void)wanted; }
};

} // namespace tandemo
