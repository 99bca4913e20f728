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
    // "show", "close", "download" (one starts), "downloaded" (one ends),
    // "menu" (the status menu opens), "elsewhere" (it closed without opening
    // the window), or a wait such as "+119999" (milliseconds).
    std::vector<std::string> steps;
    // When the engine was let go, in milliseconds from the start.
    std::vector<qint64> releases;
};

void PrintTo(const LifetimeCase& row, std::ostream* out) { *out << row.name; }

std::string caseName(const ::testing::TestParamInfo<LifetimeCase>& row) { return row.param.name; }

// When the engine was prepared and when it was let go, in milliseconds from the start.
struct Moments {
    std::vector<qint64> prepares;
    std::vector<qint64> releases;
};

Moments run(const LifetimeCase& row) {
    fakes::FakePreferences preferences;
    if (row.delaySetting) preferences.setValue(PreferenceKey::webAppReleaseDelay, *row.delaySetting);
    fakes::VirtualClock clock;
    const QDateTime start = clock.now();
    Moments moments;
    WebEngineLifetime lifetime(preferences, clock,
                               {[&] { moments.prepares.push_back(start.msecsTo(clock.now())); },
                                [&] { moments.releases.push_back(start.msecsTo(clock.now())); }});

    for (const std::string& step : row.steps) {
        if (step == "show") lifetime.windowShown();
        else if (step == "close") lifetime.windowClosed();
        else if (step == "download") lifetime.downloadStarted();
        else if (step == "downloaded") lifetime.downloadFinished();
        else if (step == "menu") lifetime.windowMayBeWanted();
        else if (step == "elsewhere") lifetime.windowNotWanted();
        else clock.advance(milliseconds(std::stoll(step.substr(1))));
        clock.runDue();
    }
    return moments;
}

class WebEngineLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(WebEngineLifetimeTest, LetsTheEngineGoOnlyWhenNothingNeedsIt) {
    const LifetimeCase& row = GetParam();
    EXPECT_EQ(run(row).releases, row.releases);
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

// Opening the status menu prepares the engine for a window that may follow:
// it is let go again when the user goes elsewhere or the window does not
// follow soon, and a release counting down never falls in that wait.
TEST(WebEngineLifetime, TheStatusMenuPreparesTheEngineForAWindowThatMayFollow) {
    const struct {
        LifetimeCase steps;
        std::vector<qint64> prepares;
    } rows[] = {
        {{"NoWindowFollows", {}, {"+1000", "menu", "+29999", "+1", "+600000"}, {31000}}, {1000}},
        {{"TheWindowFollows", {}, {"menu", "+800", "show", "+600000"}, {}}, {0}},
        {{"TheWindowFollowsAndCloses", {}, {"menu", "+800", "show", "close", "+119999", "+1"}, {120800}}, {0}},
        {{"AShortDelayShortensTheWait", qint64(5), {"menu", "+4999", "+1"}, {5000}}, {0}},
        {{"ZeroPreparesNothing", qint64(0), {"menu", "+600000"}, {}}, {}},
        {{"NegativeKeepsThePreparedEngine", qint64(-1), {"menu", "+86400000"}, {}}, {0}},
        {{"NotWhileTheWindowShows", {}, {"show", "menu", "+600000"}, {}}, {}},
        {{"AReleaseDueDuringTheWaitWaitsForIt",
          qint64(40),
          {"show", "close", "+30000", "menu", "+10000", "+19999", "+1"},
          {60000}},
         {30000}},
        {{"AReleaseDueAfterTheWaitKeepsItsTime", {}, {"show", "close", "+1000", "menu", "+30000", "+89000"}, {120000}},
         {1000}},
        {{"ADownloadOutlastsTheWait", {}, {"menu", "download", "+600000", "downloaded", "+119999", "+1"}, {720000}},
         {0}},
        {{"EachOpeningWaitsAgain", {}, {"menu", "+20000", "menu", "+29999", "+1"}, {50000}}, {0, 20000}},
        {{"GoingElsewhereLetsGoAtOnce", {}, {"menu", "+2000", "elsewhere", "+600000"}, {2000}}, {0}},
        {{"OpeningTheWindowIsNotGoingElsewhere", {}, {"menu", "+800", "show", "elsewhere", "+600000"}, {}}, {0}},
        {{"GoingElsewhereLeavesACountdownItsTime",
          {},
          {"show", "close", "+1000", "menu", "+500", "elsewhere", "+118499", "+1"},
          {120000}},
         {1000}},
        {{"GoingElsewhereWhileNeverReleasingKeepsIt", qint64(-1), {"menu", "elsewhere", "+600000"}, {}}, {0}},
    };
    for (const auto& row : rows) {
        const Moments moments = run(row.steps);
        EXPECT_EQ(moments.prepares, row.prepares) << row.steps.name;
        EXPECT_EQ(moments.releases, row.steps.releases) << row.steps.name;
    }
}

TEST(WebEngineLifetime, AChangedSettingCountsFromTheNextClose) {
    fakes::FakePreferences preferences;
    preferences.setValue(PreferenceKey::webAppReleaseDelay, qint64(5));
    fakes::VirtualClock clock;
    int releases = 0;
    WebEngineLifetime lifetime(preferences, clock, {[] {}, [&] { ++releases; }});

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
