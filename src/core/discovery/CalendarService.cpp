/*
 * CalendarService keeps a start-sorted list of meetings built from the calendar store's events,
 * rebuilt on the store's changed signal, on a repeating timer and on explicit calls. refresh()
 * also re-reads the access status and empties the list whenever access is not full. connect()
 * requests access or opens the privacy settings, then refreshes. current() and upcoming() only
 * read the cached list, and meeting() filters and converts one event. The private setters emit
 * only on a real change.
 */
#include "core/discovery/CalendarService.h"

#include "core/permissions/Permissions.h"
#include "log/Log.h"
#include "platform/Workspace.h"

#include <QPointer>

#include <algorithm>

namespace tandemo {

CalendarService::CalendarService(Ports ports, QObject* parent)
    : QObject(parent), m_ports(ports), m_access(ports.store.authorizationStatus()) {
    QObject::connect(&m_ports.store, &CalendarStore::changed, this, &CalendarService::refresh);
    m_refreshTimer = m_ports.scheduler.every(refreshInterval, [this] { refresh(); });
    refresh();
}

void CalendarService::refresh() {
    setAccess(m_ports.store.authorizationStatus());
    // Any status short of full access clears the list, so meetings do not linger after access is
    // withdrawn.
    if (m_access != CalendarAccess::fullAccess) {
        setMeetings({});
        return;
    }
    const QDateTime now = m_ports.clock.now();
    // Example: at 12:00 the window runs from 06:00 today to 12:00 tomorrow.
    const QDateTime from = now.addSecs(-lookBehind.count());
    const QDateTime to = now.addSecs(lookAhead.count());
    QList<Meeting> found;
    for (const CalendarEvent& event : m_ports.store.events(from, to)) {
        // The store also gives events that began before the window and still run.
        if (event.start < from || event.end <= now) continue;
        if (std::optional<Meeting> meeting = CalendarService::meeting(event)) found.push_back(std::move(*meeting));
    }
    // The stable sort keeps the store's order for equal starts; current() depends on this order to
    // pick the first linked or the last matching meeting.
    std::stable_sort(found.begin(), found.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    setMeetings(std::move(found));
}

QCoro::Task<> CalendarService::connect() {
    QPointer<CalendarService> self(this);
    const CalendarAccess status = m_ports.store.authorizationStatus();
    if (status == CalendarAccess::notDetermined) {
        const bool granted = co_await m_ports.store.requestFullAccess();
        // The service may have been destroyed while the request was pending.
        if (!self) co_return;
        Log::write(QStringLiteral("meeting: calendar access granted=") +
                   (granted ? QStringLiteral("true") : QStringLiteral("false")));
        // A connection opened before access was granted sees no events.
        m_ports.store.reopen();
    } else if (status != CalendarAccess::fullAccess) {
        m_ports.workspace.openSettings(Permissions::privacyPane, Permissions::calendarsAnchor);
    }
    refresh();
}

std::optional<Meeting> CalendarService::current(const QDateTime& date) const {
    const Meeting* lastCandidate = nullptr;
    for (const Meeting& meeting : m_meetings) {
        // Example: for a meeting from 14:00 to 15:00, 13:55 counts as going on, while 13:54:59 and
        // 15:00 do not.
        if (!(meeting.start.addSecs(-earlyStart.count()) <= date && date < meeting.end)) continue;
        if (meeting.link) return meeting;
        lastCandidate = &meeting;
    }
    if (lastCandidate) return *lastCandidate;
    return std::nullopt;
}

QList<Meeting> CalendarService::upcoming() const {
    const QDateTime now = m_ports.clock.now();
    QList<Meeting> next;
    for (const Meeting& meeting : m_meetings) {
        // The list is sorted by start, so these are the earliest meetings not yet ended, at most
        // upcomingLimit.
        if (next.size() == upcomingLimit) break;
        // This repeats the end check because the list may be up to one refresh interval old.
        if (meeting.end > now) next.push_back(meeting);
    }
    return next;
}

std::optional<Meeting> CalendarService::meeting(const CalendarEvent& event) {
    if (event.isAllDay || event.isFree) return std::nullopt;
    const auto own = std::find_if(event.attendees.begin(), event.attendees.end(),
                                  [](const CalendarAttendee& attendee) { return attendee.isCurrentUser; });
    // A declined response counts only on the attendee marked as the current user; without one, the
    // event is kept.
    if (own != event.attendees.end() && own->participation == CalendarAttendee::Participation::declined)
        return std::nullopt;

    QStringList others;
    bool anyOther = false;
    for (const CalendarAttendee& attendee : event.attendees) {
        // Attendees of any other kind do not count, while people without a name still count as
        // others.
        if (attendee.isCurrentUser || attendee.kind != CalendarAttendee::Kind::person) continue;
        anyOther = true;
        if (!attendee.name.isEmpty()) others << attendee.name;
    }
    std::optional<QUrl> link = findLink(event);
    if (!link && !anyOther) return std::nullopt;

    const QString title = event.title.trimmed();
    return Meeting{
        .id = event.externalIdentifier.isEmpty() ? event.eventIdentifier : event.externalIdentifier,
        .title = title.isEmpty() ? QStringLiteral("Meeting") : title,
        .start = event.start,
        .end = event.end,
        .link = std::move(link),
        .attendees = std::move(others),
    };
}

void CalendarService::setAccess(CalendarAccess access) {
    if (m_access == access) return;
    m_access = access;
    emit accessChanged();
}

void CalendarService::setMeetings(QList<Meeting> meetings) {
    // Equal lists emit nothing, so a timer refresh that finds no change does not notify.
    if (m_meetings == meetings) return;
    m_meetings = std::move(meetings);
    emit meetingsChanged();
}

} // namespace tandemo
