/*
 * Checks how calendar events become meetings and how the calendar service lists, picks and
 * refreshes them, all against a fake calendar store, a fake workspace and a virtual clock. The
 * free tests pass single events to the static conversion and check which events are kept and what
 * the resulting meeting holds. The fixture builds a service over the fakes through its ports. Each
 * test scripts the store's events and access status before building it, because the service is
 * expected to query the store once during construction. Time moves only when the virtual clock is
 * advanced, which also fires the periodic refresh, and log output is recorded so exact messages
 * can be compared.
 */
#include "core/discovery/CalendarService.h"

#include "core/permissions/Permissions.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include <QCoroTask>

#include "Printers.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using Attendee = CalendarAttendee;
using Kind = CalendarAttendee::Kind;
using Participation = CalendarAttendee::Participation;

// Every time in these tests is an offset from the virtual clock's default start, so events line up
// with the service's present without setting the clock.
const QDateTime t0 = fakes::VirtualClock::defaultStart();

// Fractional minutes become whole milliseconds, for example 0.5 gives 30,000 ms, which lets tests
// place events a second or less around a boundary.
QDateTime inMinutes(double minutes) { return t0.addMSecs(qint64(minutes * 60'000)); }

// An event from `startMinutes` to `endMinutes` around the test's start, with a
// call link in its notes.
CalendarEvent callEvent(const char* title, double startMinutes, double endMinutes,
                        const char* notes = "https://zoom.us/j/1") {
    // externalIdentifier is the bare title while eventIdentifier adds a local: prefix, so a test
    // can tell which of the two a meeting's id was taken from.
    CalendarEvent event;
    event.externalIdentifier = QString::fromUtf8(title);
    event.eventIdentifier = QStringLiteral("local:") + QString::fromUtf8(title);
    event.title = QString::fromUtf8(title);
    event.start = inMinutes(startMinutes);
    event.end = inMinutes(endMinutes);
    event.notes = QString::fromUtf8(notes);
    return event;
}

// An attendee that has only a name and keeps every other field at its default; the conversion
// counts such entries as other people, even when the name is empty.
Attendee person(const char* name) { return {.name = QString::fromUtf8(name)}; }
// The current user's own entry, whose participation decides whether a linked event is still
// listed.
Attendee me(Participation participation) { return {.name = "Me", .isCurrentUser = true, .participation = participation}; }

// Reduces meetings to their titles so a whole list, order included, is compared in one assertion.
QStringList titles(const QList<Meeting>& meetings) {
    QStringList result;
    for (const Meeting& meeting : meetings) result << meeting.title;
    return result;
}

// Each case changes one thing about a linked or an unlinked event and says whether conversion
// yields a meeting. All-day, free and declined events are dropped. Only the user's first own entry
// is read. Without a link, the event needs at least one other person, named or not; a room or the
// user alone is not enough.
TEST(CalendarEventConversion, KeepsEventsThatLookLikeCalls) {
    // Copies the base event, applies one change to the copy and returns it, so every row is built
    // from one of two bases without touching them.
    const auto with = [](CalendarEvent event, auto change) {
        change(event);
        return event;
    };
    const CalendarEvent linked = callEvent("Sync", 0, 30);
    const CalendarEvent unlinked = callEvent("Sync", 0, 30, "Agenda");
    const struct {
        const char* name;
        CalendarEvent event;
        bool listed;
    } cases[] = {
        {"link, nobody invited", linked, true},
        {"all-day", with(linked, [](CalendarEvent& e) { e.isAllDay = true; }), false},
        {"shown as free", with(linked, [](CalendarEvent& e) { e.isFree = true; }), false},
        {"declined", with(linked, [](CalendarEvent& e) { e.attendees = {person("Ann"), me(Participation::declined)}; }),
         false},
        {"accepted", with(linked, [](CalendarEvent& e) { e.attendees = {me(Participation::accepted)}; }), true},
        {"only the first own entry counts",
         with(linked, [](CalendarEvent& e) { e.attendees = {me(Participation::accepted), me(Participation::declined)}; }),
         true},
        {"no link, nobody", unlinked, false},
        {"no link, only a room",
         with(unlinked, [](CalendarEvent& e) { e.attendees = {{.name = "Room 4", .kind = Kind::room}}; }), false},
        {"no link, only me", with(unlinked, [](CalendarEvent& e) { e.attendees = {me(Participation::accepted)}; }),
         false},
        {"no link, one person", with(unlinked, [](CalendarEvent& e) { e.attendees = {person("Ann")}; }), true},
        {"no link, a person without a name", with(unlinked, [](CalendarEvent& e) { e.attendees = {person("")}; }),
         true},
    };
    // Streaming the case name into the failure message identifies which row failed.
    for (const auto& c : cases) EXPECT_EQ(CalendarService::meeting(c.event).has_value(), c.listed) << c.name;
}

TEST(CalendarEventConversion, FillsTheMeetingFromTheEvent) {
    // The title carries surrounding spaces, a newline and a tab that are expected to be trimmed.
    // The notes hold no link, so the link has to come from the location.
    CalendarEvent event = callEvent("  \n Design review \t", 10, 40, "Agenda");
    event.location = QStringLiteral("https://meet.google.com/abc-defg-hij");
    // Of these six entries only the named people Ann and Bo end up in the meeting, in their
    // original order; the user, the room, the unnamed person and the group are all left out.
    event.attendees = {person("Ann"),          me(Participation::accepted), {.name = "Room 4", .kind = Kind::room},
                       person(""),             {.name = "Team", .kind = Kind::group}, person("Bo")};
    const std::optional<Meeting> meeting = CalendarService::meeting(event);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(*meeting, (Meeting{.id = event.externalIdentifier,
                                 .title = QStringLiteral("Design review"),
                                 .start = inMinutes(10),
                                 .end = inMinutes(40),
                                 .link = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")),
                                 .attendees = {QStringLiteral("Ann"), QStringLiteral("Bo")}}));

    // A blank title falls back to Meeting. With the external identifier cleared, the id falls back
    // to eventIdentifier, which still holds the prefixed, untrimmed original title.
    event.title = QStringLiteral("   ");
    event.externalIdentifier.clear();
    EXPECT_EQ(CalendarService::meeting(event)->title, QStringLiteral("Meeting"));
    EXPECT_EQ(CalendarService::meeting(event)->id, QStringLiteral("local:  \n Design review \t"));
}

// Owns the fakes the service reads. makeService passes the same virtual clock into two of the
// ports, and a new service can be built after a test has scripted the fakes.
class CalendarServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<CalendarService> makeService() {
        return std::make_unique<CalendarService>(CalendarService::Ports{store, workspace, clock, clock});
    }

    fakes::VirtualClock clock;
    fakes::FakeCalendarStore store;
    fakes::FakeWorkspace workspace;
    // Records log messages written while the test runs so they can be compared exactly.
    LogRecorder log;
};

// Starting an hour before the test's present, the expected list keeps events that start at most
// six hours earlier and no more than a day later and have not ended. An ongoing event that started
// seven hours ago is out, as are one that ended a second ago and one starting at 24 h 01 min. The
// all-day event is dropped by the conversion.
TEST_F(CalendarServiceTest, ListsTheWindowFromSixHoursAgoToADayAheadSortedByStart) {
    store.scripted = {
        callEvent("later", 120, 150),
        callEvent("ended a second ago", -60, -1.0 / 60),
        callEvent("started five hours ago", -300, 60),
        callEvent("started seven hours ago", -420, 60),
        callEvent("tomorrow", 23 * 60, 24 * 60 + 30),
        callEvent("beyond the window", 24 * 60 + 1, 24 * 60 + 30),
        callEvent("now", 0, 30),
        callEvent("later too", 120, 130), // same start: the store's order stays
        callEvent("all day", 0, 24 * 60),
    };
    // back() is the all-day row, the last one scripted.
    store.scripted.back().isAllDay = true;
    const auto service = makeService();
    // later and later too share a start and keep the store's order, which a stable sort by start
    // guarantees.
    EXPECT_EQ(titles(service->meetings()),
              (QStringList{"started five hours ago", "now", "later", "later too", "tomorrow"}));
    // No status was scripted, so the fake store's default status gives full access.
    EXPECT_EQ(service->access(), CalendarAccess::fullAccess);
}

// The window opens five minutes before the start and closes at the end, which is exclusive: at 55
// min the meeting is current and a second earlier it is not; at 74.99 min it is current and at 75
// it is not.
TEST_F(CalendarServiceTest, CurrentMeetingRunsFromFiveMinutesBeforeItsStartUntilItsEnd) {
    store.scripted = {callEvent("standup", 60, 75)};
    const auto service = makeService();
    EXPECT_EQ(service->current(inMinutes(55)).value().title, QStringLiteral("standup"));
    EXPECT_EQ(service->current(inMinutes(55).addSecs(-1)), std::nullopt);
    EXPECT_EQ(service->current(inMinutes(74.99)).value().title, QStringLiteral("standup"));
    EXPECT_EQ(service->current(inMinutes(75)), std::nullopt);
}

TEST_F(CalendarServiceTest, OfOverlappingMeetingsTheFirstWithALinkElseTheLastIsCurrent) {
    // a has no link in its notes, so it converts only because Ann is invited; b and c keep the
    // default link.
    store.scripted = {callEvent("a", 0, 60, "Agenda"), callEvent("b", 10, 60), callEvent("c", 20, 60)};
    for (CalendarEvent& event : store.scripted) event.attendees = {person("Ann")};
    auto service = makeService();
    // At 30 min all three overlap, and b is the first of them with a link, so b wins over c.
    EXPECT_EQ(service->current(inMinutes(30)).value().title, QStringLiteral("b"));

    // Neither event has a link now, so the last of the overlapping meetings is chosen.
    store.scripted = {callEvent("a", 0, 60, "Agenda"), callEvent("b", 10, 60, "Agenda")};
    for (CalendarEvent& event : store.scripted) event.attendees = {person("Ann")};
    // refresh queries the store again, so the new script replaces the meetings without building a
    // new service.
    service->refresh();
    EXPECT_EQ(service->current(inMinutes(30)).value().title, QStringLiteral("b"));
    EXPECT_EQ(service->current(inMinutes(5)).value().title, QStringLiteral("b")); // b from 5 min before
    // At 4 min b's window, which opens at 5, has not begun, so only a is current.
    EXPECT_EQ(service->current(inMinutes(4)).value().title, QStringLiteral("a"));
}

// Upcoming drops ended meetings by the clock's present time rather than by the time of the last
// refresh, and keeps at most four.
TEST_F(CalendarServiceTest, UpcomingIsAtMostFourMeetingsThatHaveNotEnded) {
    store.scripted = {callEvent("1", 0, 10), callEvent("2", 5, 20), callEvent("3", 30, 40), callEvent("4", 50, 60),
                      callEvent("5", 70, 80), callEvent("6", 90, 100)};
    const auto service = makeService();
    EXPECT_EQ(titles(service->upcoming()), (QStringList{"1", "2", "3", "4"}));
    clock.advance(15min); // "1" has ended; the list is not refreshed yet
    // At 15 min, 1 (ended at 10) drops and 5 fills the fourth place; 2 runs until 20, so it stays.
    EXPECT_EQ(titles(service->upcoming()), (QStringList{"2", "3", "4", "5"}));
}

// A timer refresh every 300 s and each change notification from the store both query again;
// meetingsChanged fires only when the list actually differs.
TEST_F(CalendarServiceTest, RefreshesEvery300SecondsAndOnEveryChangeOfTheCalendars) {
    const auto service = makeService();
    // The one query made during construction, before any time has passed.
    EXPECT_EQ(store.queries, 1);
    int changes = 0;
    QObject::connect(service.get(), &CalendarService::meetingsChanged, [&changes] { ++changes; });

    store.scripted = {callEvent("soon", 30, 60)};
    // After 299 s the timer has not fired, so the newly scripted event is not read yet.
    clock.advance(299s);
    EXPECT_TRUE(service->meetings().isEmpty());
    clock.advance(1s);
    EXPECT_EQ(titles(service->meetings()), QStringList{"soon"});
    EXPECT_EQ(changes, 1);

    // setEvents is expected to notify the service, which queries at once; that is the third query,
    // after the one at construction and the one at 300 s.
    store.setEvents({callEvent("moved", 40, 60)});
    EXPECT_EQ(titles(service->meetings()), QStringList{"moved"});
    EXPECT_EQ(store.queries, 3);
    EXPECT_EQ(changes, 2);
    service->refresh(); // nothing new: no change signal
    EXPECT_EQ(changes, 2);
}

// Without access the store is never queried and nothing is listed or current. Each refresh reads
// the access status again, so granting or withdrawing access takes effect at the next refresh.
TEST_F(CalendarServiceTest, WithoutAccessThereAreNoMeetings) {
    store.scripted = {callEvent("now", 0, 30)};
    store.status = CalendarAccess::denied;
    auto service = makeService();
    EXPECT_EQ(service->access(), CalendarAccess::denied);
    EXPECT_TRUE(service->meetings().isEmpty());
    EXPECT_EQ(service->current(inMinutes(10)), std::nullopt);
    // No query at all: access is checked before the store is asked for events.
    EXPECT_EQ(store.queries, 0);

    store.status = CalendarAccess::fullAccess;
    service->refresh();
    EXPECT_EQ(titles(service->meetings()), QStringList{"now"});
    // writeOnly counts as no access, and meetings already listed are cleared.
    store.status = CalendarAccess::writeOnly; // access withdrawn
    service->refresh();
    EXPECT_TRUE(service->meetings().isEmpty());
}

// While access is undecided, connect asks once, logs the answer and then reopens the store, since
// the blind first store would never return events.
TEST_F(CalendarServiceTest, ConnectAsksOnceUndecidedAndOpensANewStore) {
    store.scripted = {callEvent("now", 0, 30)};
    store.status = CalendarAccess::notDetermined;
    store.blindUntilReopened = true; // the first store never sees events
    const auto service = makeService();
    // waitFor runs the connect coroutine to completion before the checks.
    QCoro::waitFor(service->connect());
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_EQ(store.reopens, 1);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("meeting: calendar access granted=true")});
    EXPECT_EQ(service->access(), CalendarAccess::fullAccess);
    EXPECT_EQ(titles(service->meetings()), QStringList{"now"});
    // A grant sends nobody to the system settings.
    EXPECT_TRUE(workspace.openedSettings.empty());

    QCoro::waitFor(service->connect()); // granted: nothing to ask
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_EQ(log.messages().size(), 1);
}

// A refusal at the prompt is only logged. A status that is already refused at a later connect
// opens the privacy pane at its calendars anchor instead of asking again.
TEST_F(CalendarServiceTest, ConnectLogsARefusalAndSendsARefusedUserToTheSettings) {
    store.status = CalendarAccess::notDetermined;
    store.grantOnRequest = false;
    const auto service = makeService();
    QCoro::waitFor(service->connect());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("meeting: calendar access granted=false")});
    EXPECT_EQ(service->access(), CalendarAccess::denied);
    EXPECT_TRUE(workspace.openedSettings.empty());

    // Each of these three statuses counts as refused; the request count stays at the single
    // request from the first connect.
    for (CalendarAccess refused : {CalendarAccess::denied, CalendarAccess::restricted, CalendarAccess::writeOnly}) {
        store.status = refused;
        // Cleared each round, so every round has to open the settings on its own.
        workspace.openedSettings.clear();
        QCoro::waitFor(service->connect());
        const std::vector<std::pair<QString, QString>> expected = {
            {Permissions::privacyPane, Permissions::calendarsAnchor}};
        EXPECT_EQ(workspace.openedSettings, expected);
        EXPECT_EQ(store.accessRequests, 1);
    }
}

// Occurrences of one series share externalIdentifier, and the meeting id follows that shared value
// rather than the per-occurrence eventIdentifier.
TEST_F(CalendarServiceTest, RepeatingEventsShareTheirIdentifier) {
    CalendarEvent first = callEvent("weekly", 0, 30);
    CalendarEvent second = callEvent("weekly", 60 * 20, 60 * 20 + 30);
    first.externalIdentifier = second.externalIdentifier = QStringLiteral("series-uid");
    first.eventIdentifier = QStringLiteral("series-uid/1");
    second.eventIdentifier = QStringLiteral("series-uid/2");
    store.scripted = {first, second};
    const auto service = makeService();
    ASSERT_EQ(service->meetings().size(), 2);
    EXPECT_EQ(service->meetings()[0].id, service->meetings()[1].id);
}

} // namespace
} // namespace tandemo
