/*
 * Tests meeting detection in two layers: the pure classify step that turns capturing audio
 * processes, browser window titles and the current calendar meeting into a detected call, and the
 * detector that polls the fake platform on a virtual clock and debounces what it sees into started
 * and ended changes. The fixture wires the detector to fakes for the process list, accessibility,
 * workspace and app info and records every change it reports. Polls run every two seconds of
 * virtual time; the tests expect a call to be reported on its third consecutive sighting and to
 * end once 25 seconds have passed since the last one. The debouncer is also tested alone with
 * explicit times.
 */
#include "core/discovery/MeetingDetector.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeAudioProcessList.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include "Printers.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;

const QString zoomID = QStringLiteral("us.zoom.xos");
const QString chromeID = QStringLiteral("com.google.Chrome");
const QString chromeHelperID = QStringLiteral("com.google.Chrome.helper");
// The test's own process id, given to classify and to the fake app info, so audio captured by this
// process is ignored.
constexpr std::int32_t ownPid = 4242;

// A calendar meeting with a fixed id and title; a null link leaves it with no link at all.
Meeting meetingWithLink(const char* link) {
    return Meeting{.id = QStringLiteral("m1"),
                   .title = QStringLiteral("Weekly"),
                   .link = link ? std::optional(QUrl(QString::fromUtf8(link))) : std::nullopt};
}

// One classify scenario: capturing processes, window titles keyed by browser identifier, the
// current meeting, and the expected call or none.
struct ClassifyCase {
    const char* name;
    std::vector<AudioProcess> processes;
    std::map<QString, QStringList> titles; // by browser identifier
    std::optional<Meeting> meeting;
    std::optional<DetectedCall> expected;
};

// Dedicated call applications are checked first across all processes. After them each capturing
// browser is checked by its window titles, and only then the current meeting's link. Helper
// processes report under their browser's identifier, and an unknown host in a meeting link still
// counts as a generic browser call.
TEST(MeetingDetectorClassify, CallApplicationsThenBrowsersWithTitlesOrTheCalendar) {
    const std::vector<ClassifyCase> cases = {
        {"nothing captures", {{100, zoomID, false}, {101, chromeID, false}}, {}, std::nullopt, std::nullopt},
        {"own recording never counts", {{ownPid, zoomID, true}}, {}, std::nullopt, std::nullopt},
        {"zoom", {{100, zoomID, true}}, {}, std::nullopt,
         DetectedCall{MeetingService::zoom, QStringLiteral("zoom.us"), zoomID}},
        {"zoom wins over an earlier browser",
         {{101, chromeHelperID, true}, {100, zoomID, true}},
         {{chromeID, {QStringLiteral("Meet - abc-defg-hij")}}},
         std::nullopt,
         DetectedCall{MeetingService::zoom, QStringLiteral("zoom.us"), zoomID}},
        {"unnamed application gets the service's name", {{102, QStringLiteral("com.microsoft.teams2"), true}}, {},
         std::nullopt, DetectedCall{MeetingService::teams, QStringLiteral("Microsoft Teams"),
                                      QStringLiteral("com.microsoft.teams2")}},
        {"first matching row decides", {{103, QStringLiteral("com.slack.Slack"), true}}, {}, std::nullopt,
         DetectedCall{MeetingService::slack, QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")}},
        {"unknown application", {{104, QStringLiteral("org.example.Recorder"), true}}, {}, std::nullopt, std::nullopt},
        {"browser helper titled as a call reports the browser",
         {{101, chromeHelperID, true}},
         {{chromeID, {QStringLiteral("Inbox"), QStringLiteral("Meet - abc-defg-hij")}}},
         std::nullopt,
         DetectedCall{MeetingService::meet, QStringLiteral("Google Chrome"), chromeID}},
        {"webkit processes count as safari",
         {{105, QStringLiteral("com.apple.WebKit.GPU"), true}},
         {{QStringLiteral("com.apple.Safari"), {QStringLiteral("Zoom Meeting")}}},
         std::nullopt,
         DetectedCall{MeetingService::zoom, QStringLiteral("Safari"), QStringLiteral("com.apple.Safari")}},
        {"browser without a call title or meeting", {{101, chromeID, true}},
         {{chromeID, {QStringLiteral("Microsoft Teams - Chat")}}}, std::nullopt, std::nullopt},
        {"browser during a meeting without a link", {{101, chromeID, true}}, {}, meetingWithLink(nullptr),
         std::nullopt},
        {"browser during a meeting with a service link", {{101, chromeID, true}}, {},
         meetingWithLink("https://acme.webex.com/meet/jane"),
         DetectedCall{MeetingService::webex, QStringLiteral("Google Chrome"), chromeID}},
        {"browser during a meeting on an unknown host", {{101, QStringLiteral("org.mozilla.firefox"), true}}, {},
         meetingWithLink("https://zoom-x.de/j/1"),
         DetectedCall{MeetingService::browser, QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")}},
        {"titles win over the meeting", {{101, chromeID, true}}, {{chromeID, {QStringLiteral("Zoom Meeting")}}},
         meetingWithLink("https://meet.google.com/abc-defg-hij"),
         DetectedCall{MeetingService::zoom, QStringLiteral("Google Chrome"), chromeID}},
        {"a second browser is looked at when the first shows no call",
         {{101, chromeID, true}, {106, QStringLiteral("com.brave.Browser"), true}},
         {{QStringLiteral("com.brave.Browser"), {QStringLiteral("Huddle with Ann - Slack")}}},
         std::nullopt,
         DetectedCall{MeetingService::slack, QStringLiteral("Brave"), QStringLiteral("com.brave.Browser")}},
    };
    for (const ClassifyCase& c : cases) {
        QStringList titleQueries;
        // Records each identifier whose titles were asked for, so the loop below can check that
        // titles are read only for known browsers.
        const auto titles = [&](const QString& id) {
            titleQueries << id;
            const auto it = c.titles.find(id);
            return it == c.titles.end() ? QStringList() : it->second;
        };
        // Only pid 100 has an application name; other processes are expected to fall back to the
        // service's name.
        const auto appName = [](std::int32_t pid) -> std::optional<QString> {
            if (pid == 100) return QStringLiteral("zoom.us");
            return std::nullopt;
        };
        EXPECT_EQ(MeetingDetector::classify(c.processes, ownPid, titles, appName, c.meeting), c.expected) << c.name;
        // Window titles are read only for a browser that captures.
        for (const QString& id : titleQueries) EXPECT_NE(MeetingDetector::browserName(id), QStringLiteral("Browser")) << c.name;
    }
}

// The detector over the fake platform, polled by virtual time.
class MeetingDetectorTest : public ::testing::Test {
protected:
    // Two applications are running, the zoom process at 100 and the browser at 300; setCalling
    // gives any other identifier pid 301, which is not one of them.
    MeetingDetectorTest() {
        appInfo.pid = ownPid;
        workspace.running = {{100, zoomID, QStringLiteral("zoom.us")}, {300, chromeID, QStringLiteral("Google Chrome")}};
        // Appends every change in order, with nullopt marking the end of a call.
        detector.onChange = [this](const std::optional<DetectedCall>& call) { changes.push_back(call); };
    }

    // Process `id` alone captures, or nothing does.
    void setCalling(const QString& id, bool capturing) {
        // Clearing first leaves at most this one process in the fake listing.
        processes.objects.clear();
        if (capturing) processes.add(id == zoomID ? 100 : 301, id, true);
    }

    fakes::VirtualClock clock;
    fakes::FakeAudioProcessList processes;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeAppInfo appInfo;
    // The clock fills two of the ports, so advancing it both moves time and fires the detector's
    // polls.
    MeetingDetector detector{{processes, accessibility, workspace, appInfo, clock, clock}};
    std::vector<std::optional<DetectedCall>> changes;
    LogRecorder log;
};

// The call expected whenever the zoom process at pid 100 captures.
const DetectedCall zoomCall{MeetingService::zoom, QStringLiteral("zoom.us"), zoomID};

TEST_F(MeetingDetectorTest, ACallIsReportedAtTheThirdSightingAndEnds25SecondsAfterTheLast) {
    setCalling(zoomID, true);
    detector.start(); // polls at 0 s
    clock.advance(2s);
    EXPECT_TRUE(changes.empty());
    clock.advance(2s); // 4 s
    ASSERT_EQ(changes, (std::vector<std::optional<DetectedCall>>{zoomCall}));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("meeting: detected Zoom in us.zoom.xos")});

    clock.advance(10s); // still seen at 14 s
    setCalling(zoomID, false);
    clock.advance(24s); // polls at 16 … 38 s see nothing
    EXPECT_EQ(changes.size(), 1u);
    clock.advance(2s); // 40 s = last sighting + 26 s
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], std::nullopt);
    EXPECT_EQ(log.messages().last(), QStringLiteral("meeting: call ended (us.zoom.xos)"));
    // 21 listings: one poll every two seconds from 0 s to 40 s inclusive.
    EXPECT_EQ(processes.listings, 21);
}

// A single empty poll drops the candidate, so counting starts again at 6 s and the report comes on
// the third sighting, at 10 s.
TEST_F(MeetingDetectorTest, AGapRestartsTheCount) {
    setCalling(zoomID, true);
    detector.start(); // 0 s
    clock.advance(2s);
    setCalling(zoomID, false);
    clock.advance(2s); // 4 s: nothing seen, the candidate is dropped
    setCalling(zoomID, true);
    clock.advance(2s); // 6 s: a new candidate
    clock.advance(2s);
    EXPECT_TRUE(changes.empty());
    clock.advance(2s); // 10 s
    EXPECT_EQ(changes, (std::vector<std::optional<DetectedCall>>{zoomCall}));
}

// While a call is reported, a different capturing application keeps it alive without replacing it;
// the end comes after that application's last sighting and still names the first call's process.
TEST_F(MeetingDetectorTest, AnotherApplicationOnlyProlongsTheReportedCall) {
    setCalling(zoomID, true);
    detector.start();
    clock.advance(4s);
    ASSERT_EQ(changes.size(), 1u);
    processes.objects.clear();
    processes.add(102, QStringLiteral("com.hnc.Discord"), true);
    clock.advance(60s);
    EXPECT_EQ(changes.size(), 1u);
    // The debouncer still holds the first call, not the other application.
    EXPECT_EQ(detector.debouncer().call, std::optional(zoomCall));
    processes.objects.clear();
    clock.advance(26s);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(log.messages().last(), QStringLiteral("meeting: call ended (us.zoom.xos)"));
}

// The browser helper at 301 captures and there are no window titles, so the current meeting's link
// decides the service, and the call is reported under the main browser identifier.
TEST_F(MeetingDetectorTest, ABrowserCallUsesWindowTitlesAndTheCurrentMeeting) {
    processes.add(301, chromeHelperID, true);
    detector.currentMeeting = [] { return std::optional(meetingWithLink("https://teams.live.com/meet/931")); };
    detector.start();
    clock.advance(4s);
    const DetectedCall teams{MeetingService::teams, QStringLiteral("Google Chrome"), chromeID};
    EXPECT_EQ(changes, (std::vector<std::optional<DetectedCall>>{teams}));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("meeting: detected Microsoft Teams in com.google.Chrome")});
}

// stop emits an end only when a call was reported, writes no log, resets the debouncer to its
// empty state and cancels further polling.
TEST_F(MeetingDetectorTest, StopEndsAReportedCallOnceAndSilently) {
    detector.start();
    detector.stop(); // nothing reported: nothing to say
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(detector.isRunning());

    setCalling(zoomID, true);
    detector.start();
    EXPECT_TRUE(detector.isRunning());
    clock.advance(4s);
    log.clear();
    detector.stop();
    EXPECT_EQ(changes, (std::vector<std::optional<DetectedCall>>{zoomCall, std::nullopt}));
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_EQ(detector.debouncer(), CallDebouncer{});
    // Taken so the later check proves no poll ran after stop.
    const int listings = processes.listings;
    clock.advance(60s);
    EXPECT_EQ(processes.listings, listings); // no more polls
    EXPECT_EQ(changes.size(), 2u);
}

// stop keeps a candidate that has not been reported yet. Each start polls at once, but repeated
// starts must not add a second poll timer.
TEST_F(MeetingDetectorTest, StopKeepsACandidateAndStartDoesNotDoubleThePolls) {
    setCalling(zoomID, true);
    detector.start(); // candidate at 0 s
    detector.stop();
    EXPECT_EQ(detector.debouncer().candidate, std::optional(zoomCall));
    detector.start(); // 0 s again: same candidate
    detector.start();
    clock.advance(2s);
    // Three immediate polls from three starts plus one timer poll at 2 s; a second timer would
    // make it five.
    EXPECT_EQ(processes.listings, 4);
    clock.advance(2s);
    EXPECT_EQ(changes.size(), 1u);
}

// Drives the debouncer with explicit times. A different call replaces the candidate, and the
// report at 6 s carries the latest sighting. The end needs 25 s without a sighting after the last
// one at 6 s, and once it has ended, further empty updates change nothing.
TEST(CallDebouncer, ChangesFollowTheTimeline) {
    const DetectedCall a{MeetingService::zoom, QStringLiteral("zoom.us"), zoomID};
    const DetectedCall b{MeetingService::meet, QStringLiteral("Google Chrome"), chromeID};
    const QDateTime t0 = fakes::VirtualClock::defaultStart();
    const auto at = [&](double seconds) { return t0.addMSecs(qint64(seconds * 1000)); };
    CallDebouncer debouncer;
    EXPECT_EQ(debouncer.update(a, at(0)), std::nullopt);
    EXPECT_EQ(debouncer.update(b, at(2)), std::nullopt); // another call: a new candidate
    EXPECT_EQ(debouncer.update(b, at(5.999)), std::nullopt);
    // The latest sighting is reported, with its latest name.
    DetectedCall renamed = b;
    renamed.appName = QStringLiteral("Chrome");
    EXPECT_EQ(debouncer.update(renamed, at(6)), (CallDebouncer::Change{CallDebouncer::Change::started, renamed}));
    EXPECT_EQ(debouncer.update(std::nullopt, at(8)), std::nullopt);
    // 30.999 s is just under 25 s after the last sighting at 6 s.
    EXPECT_EQ(debouncer.update(std::nullopt, at(30.999)), std::nullopt);
    EXPECT_EQ(debouncer.update(std::nullopt, at(31)), (CallDebouncer::Change{CallDebouncer::Change::ended, renamed}));
    EXPECT_EQ(debouncer.update(std::nullopt, at(100)), std::nullopt);
}

} // namespace
} // namespace tandemo
