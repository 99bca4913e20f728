#include "core/foundation/Config.h"
#include "core/shell/WebEngineLifetime.h"
#include "fakes/FakePreferences.h"
#include "fakes/VirtualClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tandemo;

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

struct LifetimeCase {
    const char* name;
    std::optional<PreferenceValue> delaySetting;
    // "show", "close", "download" (one starts), "downloaded" (one ends), or a
    // wait such as "+119999" (milliseconds).
    std::vector<std::string> steps;
    // When the engine was let go, in milliseconds from the start.
    std::vector<qint64> releases;
};

void PrintTo(const LifetimeCase& row, std::ostream* out) { *out << row.name; }

std::string caseName(const ::testing::TestParamInfo<LifetimeCase>& row) { return row.param.name; }

class WebEngineLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(WebEngineLifetimeTest, LetsTheEngineGoOnlyWhenNothingNeedsIt) {
    const LifetimeCase& row = GetParam();
    fakes::FakePreferences preferences;
    if (row.delaySetting) preferences.setValue(PreferenceKey::webAppReleaseDelay, *row.delaySetting);
    fakes::VirtualClock clock;
    const QDateTime start = clock.now();
    std::vector<qint64> releases;
    WebEngineLifetime lifetime(preferences, clock, [&] { releases.push_back(start.msecsTo(clock.now())); });

    for (const std::string& step : row.steps) {
        if (step == "show") lifetime.windowShown();
        else if (step == "close") lifetime.windowClosed();
        else if (step == "download") lifetime.downloadStarted();
        else if (step == "downloaded") lifetime.downloadFinished();
        else clock.advance(milliseconds(std::stoll(step.substr(1))));
        clock.runDue();
    }

    EXPECT_EQ(releases, row.releases);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WebEngineLifetimeTest,
    ::testing::Values(
        LifetimeCase{"TwoMinutesAfterTheWindowCloses", {}, {"show", "close", "+119999", "+1", "+600000"}, {120000}},
        LifetimeCase{"NeverBeforeTheFirstShow", {}, {"+600000"}, {}},
        LifetimeCase{"ADownloadWithoutTheWindowLetsGoAfterIt", {}, {"download", "+600000", "downloaded", "+120000"}, {720000}},
        LifetimeCase{"ReopeningInTimeKeepsIt", {}, {"show", "close", "+60000", "show", "+600000"}, {}},
        LifetimeCase{"TheDelayStartsAgainAtTheNextClose",
                     {},
                     {"show", "close", "+60000", "show", "+1000", "close", "+119999", "+1"},
                     {181000}},
        LifetimeCase{"ADownloadKeepsItUntilItEnds",
                     {},
                     {"show", "download", "close", "+600000", "downloaded", "+120000"},
                     {720000}},
        LifetimeCase{"ADownloadStartedAfterTheCloseKeepsIt",
                     {},
                     {"show", "close", "+60000", "download", "+600000", "downloaded", "+119999", "+1"},
                     {780000}},
        LifetimeCase{"EveryDownloadMustEnd",
                     {},
                     {"show", "download", "download", "close", "downloaded", "+600000", "downloaded", "+120000"},
                     {720000}},
        LifetimeCase{"ADownloadEndingWhileTheWindowShowsKeepsIt", {}, {"show", "download", "downloaded", "+600000"}, {}},
        LifetimeCase{"ASettingInSeconds", qint64(5), {"show", "close", "+4999", "+1"}, {5000}},
        LifetimeCase{"AFractionOfASecond", 0.25, {"show", "close", "+250"}, {250}},
        LifetimeCase{"ZeroLetsGoAtOnce", qint64(0), {"show", "close"}, {0}},
        LifetimeCase{"NegativeKeepsItForever", qint64(-1), {"show", "close", "+86400000"}, {}},
        LifetimeCase{"TextCountsAsNoSetting", QStringLiteral("5"), {"show", "close", "+5000", "+115000"}, {120000}},
        LifetimeCase{"ClosedTwiceLetsGoOnce", qint64(5), {"show", "close", "close", "+10000"}, {5000}}),
    caseName);

TEST(WebEngineLifetime, AChangedSettingCountsFromTheNextClose) {
    fakes::FakePreferences preferences;
    preferences.setValue(PreferenceKey::webAppReleaseDelay, qint64(5));
    fakes::VirtualClock clock;
    int releases = 0;
    WebEngineLifetime lifetime(preferences, clock, [&] { ++releases; });

    lifetime.windowShown();
    lifetime.windowClosed();
    preferences.setValue(PreferenceKey::webAppReleaseDelay, qint64(60));
    clock.advance(seconds(5));
    EXPECT_EQ(releases, 1);

    lifetime.windowShown();
    lifetime.windowClosed();
    clock.advance(seconds(59));
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(lifetime.isReleasePending());
    clock.advance(seconds(1));
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(lifetime.isReleasePending());
}

} // namespace
