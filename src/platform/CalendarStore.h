#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tandemo {

// Whether the application may read the user's calendars. The numbers are the
// stored values the rest of the application compares against; only
// fullAccess allows reading.
enum class CalendarAccess : std::uint8_t {
    notDetermined = 0, // the user has not been asked yet; requestFullAccess() may ask
    restricted = 1,    // the desktop forbids access; the user cannot change it here
    denied = 2,        // the user refused access
    fullAccess = 3,    // events can be read
    writeOnly = 4,     // events can be added but not read
};

// Someone invited to an event, as the invitation describes them.
struct CalendarAttendee {
    // iCalendar PARTSTAT.
    enum class Participation : std::uint8_t { needsAction, accepted, declined, tentative, delegated, completed, inProcess };
    // iCalendar CUTYPE; an attendee without one is a person.
    enum class Kind : std::uint8_t { person, room, resource, group, unknown };

    // The display name (CN); empty when the invitation gives none.
    QString name;
    // True for the attendee that is the owner of the calendar the event is in
    // (its address is one of that account's addresses).
    bool isCurrentUser = false;
    Participation participation = Participation::needsAction;
    Kind kind = Kind::person;

    bool operator==(const CalendarAttendee&) const = default;
};

// One occurrence of a calendar event, with the fields the meeting logic reads.
struct CalendarEvent {
    // The identifier shared by every copy and every occurrence of the event
    // (the iCalendar UID); empty when there is none.
    QString externalIdentifier;
    // The identifier of this event in this store (for example the source, the
    // UID and the recurrence id joined); never empty.
    QString eventIdentifier;
    // SUMMARY as written, untrimmed; empty when there is none.
    QString title;
    QDateTime start;
    QDateTime end;
    // DTSTART is a date without a time.
    bool isAllDay = false;
    // The event does not block time (TRANSP:TRANSPARENT, "show as free").
    bool isFree = false;
    // The URL property.
    std::optional<QUrl> url;
    // LOCATION and DESCRIPTION as written; empty when absent.
    QString location;
    QString notes;
    // In the invitation's order; the organizer counts only when listed as an attendee.
    std::vector<CalendarAttendee> attendees;

    bool operator==(const CalendarEvent&) const = default;
};

// The user's calendars, from every account the desktop knows.
//
// Evolution Data Server: the calendar sources of the source registry (local
// calendars and those GNOME Online Accounts feeds: Google, Microsoft 365,
// CalDAV …), read through ECalClient; repeating events are expanded into
// their occurrences; change notification comes from one client view per
// source. Every call below runs on the main thread and answers from data the
// backend already holds or fetches synchronously without a dialog.
class CalendarStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CalendarStore() override = default;

    // The access the application has now. Evolution Data Server grants every
    // local process access: fullAccess once the source registry answers,
    // restricted when there is no calendar service to ask.
    virtual CalendarAccess authorizationStatus() const = 0;
    // Asks the user for access to read events, where the desktop has such a
    // request, and answers whether it was granted; a request that fails
    // answers false. Resumes on the main thread.
    virtual QCoro::Task<bool> requestFullAccess() = 0;
    // Every occurrence, in all calendars, that overlaps [from, to): starts
    // before `to` and ends after `from`. Empty without access or when the
    // calendars cannot be read. Order: the store's own.
    virtual std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const = 0;
    // Drops the connection to the calendars and opens a new one, so that
    // access granted and calendars added since are seen.
    virtual void reopen() = 0;

signals:
    // Some event or calendar was added, changed or removed. Emitted on the main
    // thread, never from inside one of the calls above.
    void changed();
};

} // namespace tandemo
