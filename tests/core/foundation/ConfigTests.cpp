/*
 * Checks the preference-backed configuration rules with table-driven GoogleTest cases. They cover
 * the hotkey choices and their per-platform names, the choice read from stored preferences with a
 * platform default, the server base address, the user-agent suffix, and booleans that default to
 * true. Each case builds a fresh FakePreferences and may store one value under a key. It then
 * compares what the code under test reads back. SCOPED_TRACE or a streamed label names the stored
 * value, so a failure points at its row. The fake platform terms stand for a platform whose
 * default key is Fn, and LinuxTerms for one whose default is Right Alt.
 */
#include "core/foundation/Config.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "platform/linux/LinuxTerms.h"

#include <gtest/gtest.h>

using namespace tandemo;
using fakes::FakePreferences;

namespace {

// The table fixes every column for each choice at once. Row order must match allCases(), and the
// size assertion stops the loop from indexing past either list if a choice is added without a row.
TEST(HotkeyChoiceTable, EveryColumn) {
    struct Row {
        HotkeyChoice choice;
        const char* rawValue;
        std::uint16_t keyCode;
        std::uint64_t mask;
        const char* shortName;
        const char* menuTitle;
        const char* linuxShortName;
    };
    const Row rows[] = {
        {HotkeyChoice::fn, "fn", 63, 0x800000, "Fn", "Fn (🌐)", "Fn"},
        {HotkeyChoice::rightOption, "rightOption", 61, 0x80000, "Right ⌥", "Right Option (⌥)", "Right Alt"},
        {HotkeyChoice::rightCommand, "rightCommand", 54, 0x100000, "Right ⌘", "Right Command (⌘)", "Right Super"},
    };
    // The same choice is asked for names under both term sets, so any difference comes only from
    // the platform terms. Only shortName is checked against the Linux terms.
    const fakes::FakePlatformTerms original;
    const LinuxTerms linuxTerms;
    ASSERT_EQ(HotkeyChoice::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(HotkeyChoice::allCases()[i], row.choice) << "order of the choices";
        EXPECT_EQ(row.choice.rawValue(), QString::fromUtf8(row.rawValue));
        EXPECT_EQ(HotkeyChoice::fromRawValue(QString::fromUtf8(row.rawValue)), row.choice);
        EXPECT_EQ(row.choice.keyCode(), row.keyCode);
        EXPECT_EQ(row.choice.flagMask(), row.mask);
        // The original terms give names with key symbols, such as "Right ⌥" for rightOption, while
        // LinuxTerms give "Right Alt" for the same choice.
        EXPECT_EQ(row.choice.shortName(original), QString::fromUtf8(row.shortName));
        EXPECT_EQ(row.choice.menuTitle(original), QString::fromUtf8(row.menuTitle));
        EXPECT_EQ(row.choice.shortName(linuxTerms), QString::fromUtf8(row.linuxShortName));
    }
}

// Only an exact string match picks a choice. "RightOption" differs in case and falls back to the
// platform default, as do an empty string and a boolean. The number 61 also falls back, even
// though 61 is rightOption's key code in the table above.
TEST(HotkeyChoiceCurrent, ReadsTheStoredTextExactlyElseThePlatformsDefault) {
    struct Case {
        std::optional<PreferenceValue> stored;
        HotkeyChoice expected;      // where Fn is the default key
        HotkeyChoice expectedLinux; // where Right Alt is
    };
    const Case cases[] = {
        {std::nullopt, HotkeyChoice::fn, HotkeyChoice::rightOption},
        {QStringLiteral("fn"), HotkeyChoice::fn, HotkeyChoice::fn},
        {QStringLiteral("rightOption"), HotkeyChoice::rightOption, HotkeyChoice::rightOption},
        {QStringLiteral("rightCommand"), HotkeyChoice::rightCommand, HotkeyChoice::rightCommand},
        {QStringLiteral("RightOption"), HotkeyChoice::fn, HotkeyChoice::rightOption},
        {QStringLiteral(""), HotkeyChoice::fn, HotkeyChoice::rightOption},
        {true, HotkeyChoice::fn, HotkeyChoice::rightOption},
        {qint64(61), HotkeyChoice::fn, HotkeyChoice::rightOption},
    };
    const fakes::FakePlatformTerms original;
    const LinuxTerms linuxTerms;
    for (const Case& c : cases) {
        // Labels each case by its stored value, or "absent", so a failing row can be told apart.
        SCOPED_TRACE(c.stored ? describe(*c.stored).toStdString() : "absent");
        FakePreferences preferences;
        // An absent case stores nothing, which is the fresh-installation path that must yield the
        // platform default.
        if (c.stored) preferences.setValue(PreferenceKey::hotkey, *c.stored);
        EXPECT_EQ(HotkeyChoice::current(preferences, original), c.expected);
        EXPECT_EQ(HotkeyChoice::current(preferences, linuxTerms), c.expectedLinux);
    }
}

// setCurrent stores the choice's raw value as a string, the same form that current() reads back.
TEST(HotkeyChoiceCurrent, WritingStoresTheRawValue) {
    FakePreferences preferences;
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightCommand);
    EXPECT_EQ(preferences.value(PreferenceKey::hotkey), PreferenceValue(QStringLiteral("rightCommand")));
    EXPECT_EQ(HotkeyChoice::current(preferences, fakes::FakePlatformTerms()), HotkeyChoice::rightCommand);
}

TEST(ConfigBaseURL, UsesThePreferenceOnlyWhenItHasAHost) {
    struct Case {
        std::optional<PreferenceValue> stored;
        QString expected; // empty: the built-in address
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral("https://tandemo.example.org/"), QStringLiteral("https://tandemo.example.org/")},
        {QStringLiteral("http://10.0.0.5:9000/base/path"), QStringLiteral("http://10.0.0.5:9000/base/path")},
        {QStringLiteral("localhost:8080"), {}},
        {QStringLiteral("not a url at all"), {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("http://"), {}},
        {true, {}},
    };
    for (const Case& c : cases) {
        FakePreferences preferences;
        if (c.stored) preferences.setValue(PreferenceKey::baseURL, *c.stored);
        // An empty expected string stands for the built-in address, so one column covers both
        // outcomes.
        const QUrl expected = c.expected.isEmpty() ? Config::builtInBaseURL() : QUrl(c.expected);
        EXPECT_EQ(Config::baseURL(preferences), expected) << (c.stored ? describe(*c.stored).toStdString() : "absent");
    }
    // Pins the built-in address itself, so any change to it shows up here.
    EXPECT_EQ(Config::builtInBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:8765/")));
}

// The fake app info starts with a version. Resetting it shows that the suffix falls back to "dev"
// when no version is known.
TEST(ConfigUserAgent, VersionOrDev) {
    fakes::FakeAppInfo appInfo;
    EXPECT_EQ(Config::userAgentSuffix(appInfo), QStringLiteral("TandemoMac/1.4.2"));
    appInfo.version.reset();
    EXPECT_EQ(Config::userAgentSuffix(appInfo), QStringLiteral("TandemoMac/dev"));
}

// Contrasts two readers of one key. boolWithTrueDefault is false only for a stored boolean false.
// boolValue reads an absent key as false and converts strings and numbers: "yes" and 1 give true,
// while "no", "false", 0 and 0.0 give false.
TEST(BooleanPreferences, TrueDefaultCountsOnlyAStoredBoolean) {
    struct Case {
        std::optional<PreferenceValue> stored;
        bool trueDefault;
        bool plain;
    };
    const Case cases[] = {
        {std::nullopt, true, false},
        {true, true, true},
        {false, false, false},
        {QStringLiteral("no"), true, false},
        {QStringLiteral("false"), true, false},
        {QStringLiteral("yes"), true, true},
        {qint64(0), true, false},
        {qint64(1), true, true},
        {0.0, true, false},
    };
    for (const Case& c : cases) {
        FakePreferences preferences;
        if (c.stored) preferences.setValue(PreferenceKey::dictationSounds, *c.stored);
        const std::string label = c.stored ? describe(*c.stored).toStdString() : "absent";
        EXPECT_EQ(boolWithTrueDefault(preferences, PreferenceKey::dictationSounds), c.trueDefault) << label;
        EXPECT_EQ(preferences.boolValue(PreferenceKey::dictationSounds), c.plain) << label;
    }
}

// Both meeting settings are true on a fresh store. A stored string "0" does not turn reminders
// off, since only a stored boolean counts.
TEST(BooleanPreferences, MeetingSettingsDefaultToTrue) {
    FakePreferences preferences;
    EXPECT_TRUE(MeetingSettings::detectCalls(preferences));
    EXPECT_TRUE(MeetingSettings::remindFromCalendar(preferences));
    preferences.setValue(PreferenceKey::meetingsDetect, false);
    preferences.setValue(PreferenceKey::meetingsCalendarRemind, QStringLiteral("0"));
    EXPECT_FALSE(MeetingSettings::detectCalls(preferences));
    EXPECT_TRUE(MeetingSettings::remindFromCalendar(preferences));
}

// Toggling stores the negation of the current reading, so the reader used decides the result.
// Auto-record reads false when absent and is stored as true. Dictation sounds read true and are
// stored as false.
TEST(BooleanPreferences, ToggleOnAFreshInstallationStoresTheNegatedDefault) {
    FakePreferences preferences;
    preferences.setValue(PreferenceKey::meetingsAutoRecord, !preferences.boolValue(PreferenceKey::meetingsAutoRecord));
    preferences.setValue(PreferenceKey::dictationSounds,
                         !boolWithTrueDefault(preferences, PreferenceKey::dictationSounds));
    EXPECT_EQ(preferences.value(PreferenceKey::meetingsAutoRecord), PreferenceValue(true));
    EXPECT_EQ(preferences.value(PreferenceKey::dictationSounds), PreferenceValue(false));
}

} // namespace
