#pragma once

#include "platform/KeyEvents.h"

#include <QLatin1String>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>

namespace tandemo {

class AppInfo;
class PlatformTerms;
class Preferences;

// Every preference key the application reads or writes.
namespace PreferenceKey {
inline constexpr QLatin1String hotkey{"hotkey"};
inline constexpr QLatin1String baseURL{"baseURL"};
inline constexpr QLatin1String setupShown{"setupShown"};
inline constexpr QLatin1String failedTakeId{"failedTakeId"};
inline constexpr QLatin1String dictationSounds{"dictation.sounds"};
inline constexpr QLatin1String meetingsDetect{"meetings.detect"};
inline constexpr QLatin1String meetingsCalendarRemind{"meetings.calendarRemind"};
inline constexpr QLatin1String meetingsAutoRecord{"meetings.autoRecord"};
inline constexpr QLatin1String meetingsSystemAudioAsked{"meetings.systemAudioAsked"};
// Seconds the main window stays closed before its web engine is let go (see WebEngineLifetime).
inline constexpr QLatin1String webAppReleaseDelay{"webApp.releaseDelay"};
// Where a desktop offers no better way: read the dictation key and Escape
// straight from the keyboard devices (/dev/input), which the user opts into.
inline constexpr QLatin1String readKeyboardDevices{"dictation.readKeyboardDevices"};
// The desktop's token for restoring the remote-desktop keyboard grant, so
// that it asks the user only once.
inline constexpr QLatin1String remoteDesktopRestoreToken{"dictation.remoteDesktopRestoreToken"};
} // namespace PreferenceKey

// A boolean preference whose default is true: only a stored boolean counts;
// an absent key or a value of another type reads as true.
bool boolWithTrueDefault(const Preferences& preferences, const QString& key);

namespace Config {
// The service address built into this build.
QUrl builtInBaseURL();
// The root of the service: the "baseURL" preference when it parses as a URL with
// a host, else the built-in address. Read afresh at every call.
QUrl baseURL(const Preferences& preferences);
// The whole User-Agent of the application's own requests: "TandemoMac/" and the
// short version, or "TandemoMac/dev" in an unversioned build.
QString userAgentSuffix(const AppInfo& appInfo);
} // namespace Config

// The dictation key.
class HotkeyChoice {
public:
    enum Value : std::uint8_t { fn, rightOption, rightCommand };

    constexpr HotkeyChoice(Value value) : m_value(value) {} // NOLINT: used like the enumeration
    constexpr operator Value() const { return m_value; }    // NOLINT

    // All choices in the order they are shown.
    static constexpr std::array<HotkeyChoice, 3> allCases() { return {fn, rightOption, rightCommand}; }
    // The choice stored as `text`, exactly (letter case counts).
    static std::optional<HotkeyChoice> fromRawValue(const QString& text);
    // The stored "hotkey" preference, or the platform's default key when it is
    // absent or not a valid text.
    static HotkeyChoice current(const Preferences& preferences, const PlatformTerms& terms);
    static void setCurrent(Preferences& preferences, HotkeyChoice choice);

    QString rawValue() const;
    // The virtual key code that reports this key.
    std::uint16_t keyCode() const;
    // The modifier flag that is set while this key is down.
    std::uint64_t flagMask() const;
    // For running text: "Hold " + shortName + " to dictate".
    QString shortName(const PlatformTerms& terms) const;
    QString menuTitle(const PlatformTerms& terms) const;

private:
    Value m_value;
};

namespace MeetingSettings {
bool detectCalls(const Preferences& preferences);
bool remindFromCalendar(const Preferences& preferences);
} // namespace MeetingSettings

} // namespace tandemo
