/*
 * Reads the application's settings from preferences and fills in defaults where they are missing:
 * the service address, the User-Agent text, the dictation key and the meeting switches.
 * HotkeyChoice keeps no data of its own; each of its accessors looks up its row in a table indexed
 * by the enumeration value. Every reader reads the preference afresh at each call.
 */
#include "Config.h"

#include "BuildConfig.h"
#include "platform/AppInfo.h"
#include "platform/PlatformTerms.h"
#include "platform/Preferences.h"

namespace tandemo {

bool boolWithTrueDefault(const Preferences& preferences, const QString& key) {
    // Only a stored boolean is used; a stored text such as "false" still reads as true.
    const auto stored = preferences.value(key);
    if (stored) {
        if (const bool* b = std::get_if<bool>(&*stored)) return *b;
    }
    return true;
}

QUrl Config::builtInBaseURL() { return QUrl(QStringLiteral(TANDEMO_BUILTIN_BASE_URL)); }

QUrl Config::baseURL(const Preferences& preferences) {
    const auto text = preferences.stringValue(PreferenceKey::baseURL);
    if (!text) return builtInBaseURL();
    // StrictMode rejects malformed text. A value that parses but has no host, such as a bare word,
    // also falls back to the built-in address.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return builtInBaseURL();
    return url;
}

QString Config::userAgentSuffix(const AppInfo& appInfo) {
    // Without a short version the text becomes "TandemoMac/dev".
    return QStringLiteral("TandemoMac/") + appInfo.shortVersion().value_or(QStringLiteral("dev"));
}

namespace {
struct HotkeyRow {
    QLatin1String rawValue;
    std::uint16_t keyCode;
    std::uint64_t flagMask;
    PlatformTerm shortName;
    PlatformTerm menuTitle;
};

// The table is indexed by the enumeration value, so its rows must stay in the order fn,
// rightOption, rightCommand, matching Value.
constexpr std::array<HotkeyRow, 3> hotkeyTable{{
    {QLatin1String("fn"), KeyCode::function, ModifierMask::function, PlatformTerm::fnKeyShortName,
     PlatformTerm::fnKeyMenuTitle},
    {QLatin1String("rightOption"), KeyCode::rightOption, ModifierMask::option, PlatformTerm::rightOptionShortName,
     PlatformTerm::rightOptionMenuTitle},
    {QLatin1String("rightCommand"), KeyCode::rightCommand, ModifierMask::command,
     PlatformTerm::rightCommandShortName, PlatformTerm::rightCommandMenuTitle},
}};

// Converts the choice to its Value and then to an index; values 0 to 2 cover the three rows.
const HotkeyRow& row(HotkeyChoice choice) { return hotkeyTable[static_cast<std::size_t>(HotkeyChoice::Value(choice))]; }
} // namespace

std::optional<HotkeyChoice> HotkeyChoice::fromRawValue(const QString& text) {
    for (HotkeyChoice choice : allCases())
        if (text == row(choice).rawValue) return choice;
    return std::nullopt;
}

// A stored text that names a valid choice wins; otherwise the first choice in allCases() whose key
// code equals the platform's default dictation key is used; fn is the last resort.
HotkeyChoice HotkeyChoice::current(const Preferences& preferences, const PlatformTerms& terms) {
    if (const auto stored = preferences.stringValue(PreferenceKey::hotkey))
        if (const auto choice = fromRawValue(*stored)) return *choice;
    for (HotkeyChoice choice : allCases())
        if (choice.keyCode() == terms.defaultDictationKey()) return choice;
    return fn;
}

void HotkeyChoice::setCurrent(Preferences& preferences, HotkeyChoice choice) {
    // The choice is stored as its raw text, which is the same text fromRawValue reads back.
    preferences.setValue(PreferenceKey::hotkey, choice.rawValue());
}

QString HotkeyChoice::rawValue() const { return row(*this).rawValue; }
std::uint16_t HotkeyChoice::keyCode() const { return row(*this).keyCode; }
std::uint64_t HotkeyChoice::flagMask() const { return row(*this).flagMask; }
QString HotkeyChoice::shortName(const PlatformTerms& terms) const { return terms.text(row(*this).shortName); }
QString HotkeyChoice::menuTitle(const PlatformTerms& terms) const { return terms.text(row(*this).menuTitle); }

bool MeetingSettings::detectCalls(const Preferences& preferences) {
    // Absent, or stored with a type other than boolean, means on.
    return boolWithTrueDefault(preferences, PreferenceKey::meetingsDetect);
}

bool MeetingSettings::remindFromCalendar(const Preferences& preferences) {
    return boolWithTrueDefault(preferences, PreferenceKey::meetingsCalendarRemind);
}

} // namespace tandemo
