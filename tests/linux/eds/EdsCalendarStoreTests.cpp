/*
 * Integration tests that run the Evolution Data Server calendar store against a private session.
 * Each test gets a session with a mail identity and a fresh "Work" calendar, writes iCalendar
 * events into it through the session, and reads them back through the store. The first test checks
 * how each event is converted and which ones the calendar service then treats as meetings. The
 * second checks that an event added after loading is seen and signalled. Times are anchored at the
 * next whole UTC hour, so the events fall inside the windows the tests query.
 */
#include "core/discovery/CalendarService.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fixtures/EdsSession.h"
#include "platform/linux/eds/EdsCalendarStore.h"
#include "platform/qt/QtScheduler.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using ::testing::UnorderedElementsAre;

namespace {

// iCalendar UTC form, for example 15:00 UTC on 4 March 2025 gives "20250304T150000Z".
QByteArray utc(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); }

// `body` must end with CRLF, because END:VEVENT follows it directly.
QByteArray vevent(const QByteArray& uid, const QByteArray& summary, const QByteArray& body) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:" + summary + "\r\n" + body +
           "END:VEVENT\r\n";
}

class EdsCalendars : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.isRunning()) << "no private D-Bus session with Evolution Data Server";
        ASSERT_TRUE(session.addMailIdentity(QStringLiteral("Me@Example.org")));
        calendar = session.createCalendar(QStringLiteral("Work"));
        ASSERT_FALSE(calendar.isEmpty());
    }

    // The pointer points into `events` and is valid only while that vector lives.
    const CalendarEvent* find(const std::vector<CalendarEvent>& events, const QString& title) {
        for (const auto& e : events)
            if (e.title == title) return &e;
        return nullptr;
    }

    bool waitLoaded(eds::EdsCalendarStore& store) {
        return tandemo::testing::processEventsUntil([&] { return store.isLoaded(); }, QDeadlineTimer(30000));
    }

    tandemo::testing::EdsSession session;
    QString calendar;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Declared after `now`, so it is initialized from it. The next whole UTC hour: 14:37:12 gives
    // 15:00:00, so `hour` is always later than `now` by at most an hour.
    const QDateTime hour = QDateTime(now.date(), QTime(now.time().hour(), 0), QTimeZone::utc()).addSecs(3600);
};

TEST_F(EdsCalendars, EventsReachTheCalendarLogicAsItExpects) {
    const QByteArray start = "DTSTART:" + utc(hour) + "\r\nDTEND:" + utc(hour.addSecs(1800)) + "\r\n";
    const QByteArray colleague = "ATTENDEE;CN=Ada Lovelace;PARTSTAT=ACCEPTED:mailto:ada@example.org\r\n";
    const QDate today = QDateTime::currentDateTime().date();
    // Two hours after `hour`, written as New York wall-clock time. The store must map it back to
    // the same instant.
    const QDateTime newYork = hour.addSecs(7200).toTimeZone(QTimeZone("America/New_York"));
    const QByteArray events[] = {
        vevent("declined", "Declined sync", start + colleague + "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org\r\n"),
        vevent("allday", "Offsite", "DTSTART;VALUE=DATE:" + today.toString("yyyyMMdd").toUtf8() +
                                         "\r\nDTEND;VALUE=DATE:" + today.addDays(1).toString("yyyyMMdd").toUtf8() +
                                         "\r\n" + colleague),
        vevent("free", "Lunch together", start + colleague + "TRANSP:TRANSPARENT\r\n"),
        vevent("standup", "Standup",
               "DTSTART:" + utc(hour.addDays(-1)) + "\r\nDTEND:" + utc(hour.addDays(-1).addSecs(900)) +
                   "\r\nRRULE:FREQ=DAILY;COUNT=5\r\nDESCRIPTION:Join: "
                   "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0\\nThanks\r\n"),
        vevent("room", "Room booking", start + "ATTENDEE;CUTYPE=ROOM;CN=Room 4:mailto:room4@example.org\r\n"),
        vevent("urlfield", "Design review", start + "URL:https://meet.google.com/abc-defg-hij\r\n"),
        vevent("location", "Customer call", start + "LOCATION:https://example.zoom.us/j/123456789\r\n"),
        vevent("newyork", "Across the pond",
               "DTSTART;TZID=America/New_York:" + newYork.toString("yyyyMMdd'T'HHmmss").toUtf8() +
                   "\r\nDTEND;TZID=America/New_York:" + newYork.addSecs(3600).toString("yyyyMMdd'T'HHmmss").toUtf8() +
                   "\r\n" + colleague + "ORGANIZER:mailto:me@example.org\r\n"
                   "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:ME@example.org\r\n"),
    };
    for (const QByteArray& ics : events) ASSERT_TRUE(session.addEvent(calendar, ics)) << ics.constData();

    eds::EdsCalendarStore store;
    // The registry may announce the new calendar a moment after the store started.
    auto window = [&] { return store.events(now.addSecs(-6 * 3600), now.addSecs(24 * 3600)); };
    // Polls until all eight events are seen, and prints how many were seen if they never are.
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return window().size() == std::size(events); }))
        << window().size() << " events seen";
    EXPECT_EQ(store.authorizationStatus(), CalendarAccess::fullAccess);

    const auto seen = window();
    const CalendarEvent* standup = find(seen, "Standup");
    ASSERT_NE(standup, nullptr);
    EXPECT_EQ(standup->externalIdentifier, QStringLiteral("standup")) << "an occurrence keeps its series' identifier";
    // This is today's occurrence: the series began a day earlier at the same hour.
    EXPECT_EQ(standup->start, hour);
    // The window runs from now−6h to now+24h. Yesterday's occurrence is at hour−24h, at most
    // now−23h. Tomorrow's is at hour+24h, which is after now+24h because hour > now. So exactly
    // one occurrence falls in the window.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.title == u"Standup"; }), 1);
    const CalendarEvent* allDay = find(seen, "Offsite");
    ASSERT_NE(allDay, nullptr);
    EXPECT_TRUE(allDay->isAllDay);
    // The all-day event starts at local midnight of the local date it was written with.
    EXPECT_EQ(allDay->start, QDateTime(today, QTime(0, 0), Qt::LocalTime));
    ASSERT_NE(find(seen, "Lunch together"), nullptr);
    // TRANSP:TRANSPARENT is what marks this event free.
    EXPECT_TRUE(find(seen, "Lunch together")->isFree);
    const CalendarEvent* room = find(seen, "Room booking");
    ASSERT_NE(room, nullptr);
    // The room is its only attendee.
    ASSERT_EQ(room->attendees.size(), 1u);
    EXPECT_EQ(room->attendees[0].kind, CalendarAttendee::Kind::room);
    EXPECT_EQ(room->attendees[0].name, QStringLiteral("Room 4"));
    const CalendarEvent* declined = find(seen, "Declined sync");
    ASSERT_NE(declined, nullptr);
    // Attendees keep file order: the colleague first, then the user's own address.
    ASSERT_EQ(declined->attendees.size(), 2u);
    EXPECT_TRUE(declined->attendees[1].isCurrentUser) << "addresses compare without letter case";
    EXPECT_EQ(declined->attendees[1].participation, CalendarAttendee::Participation::declined);
    EXPECT_FALSE(declined->attendees[0].isCurrentUser);
    const CalendarEvent* pond = find(seen, "Across the pond");
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(pond->start, hour.addSecs(7200)) << "a named time zone gives the same absolute time";
    EXPECT_EQ(find(seen, "Design review")->url, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")));

    fakes::FakeWorkspace workspace;
    QtClock clock;
    QtScheduler scheduler;
    // The store is plugged into the service with a fake workspace and real clock and scheduler.
    CalendarService calendarService({store, workspace, clock, scheduler});
    QStringList titles;
    for (const Meeting& meeting : calendarService.meetings()) titles << meeting.title;
    // The declined, all-day, free and room-only events are expected to be left out.
    EXPECT_THAT(titles, UnorderedElementsAre("Standup", "Design review", "Customer call", "Across the pond"));
    for (const Meeting& meeting : calendarService.meetings()) {
        if (meeting.title == u"Standup") {
            // Standup's only link is inside its description, where "\\n" is an escaped line break.
            EXPECT_TRUE(meeting.link && meeting.link->host() == u"teams.microsoft.com");
        }
    }
}

TEST_F(EdsCalendars, AnEventAddedWhileRunningIsAnnounced) {
    eds::EdsCalendarStore store;
    ASSERT_TRUE(waitLoaded(store));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return store.authorizationStatus() == CalendarAccess::fullAccess; }));
    QSignalSpy changed(&store, &CalendarStore::changed);
    // Drops anything recorded before the addition, so only signals caused by it count.
    changed.clear();
    ASSERT_TRUE(session.addEvent(calendar, vevent("late", "Late addition",
                                                 "DTSTART:" + utc(hour) + "\r\nDTEND:" + utc(hour.addSecs(600)) + "\r\n")));
    EXPECT_TRUE(tandemo::testing::processEventsUntil(
        [&] { return find(store.events(now, now.addSecs(86400)), "Late addition") != nullptr; }, QDeadlineTimer(5000)));
    // Several change signals are tolerated.
    EXPECT_GE(changed.count(), 1);
}

} // namespace
