#pragma once

#include "platform/CalendarStore.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tandemo {

class Workspace;

// A calendar event that looks like a call: it has a call link or at least one
// other person invited.
struct Meeting {
    // The event's external identifier (shared by the occurrences of a repeating
    // event), or its event identifier when it has none.
    QString id{};
    // Trimmed; "Meeting" when that leaves nothing.
    QString title{};
    QDateTime start{};
    QDateTime end{};
    // The first call link found in the event.
    std::optional<QUrl> link{};
    // The names of the other people invited, in the event's order.
    QStringList attendees{};

    bool operator==(const Meeting&) const = default;
};

// The meetings of the user's calendars around now: from six hours ago to a day
// ahead, not yet ended, sorted by start. Refreshed every 300 s, on every change
// of the calendars and whenever asked.
class CalendarService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tandemo::Meeting> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(tandemo::CalendarAccess access READ access NOTIFY accessChanged)
public:
    static constexpr Duration refreshInterval = std::chrono::seconds(300);
    static constexpr std::chrono::seconds lookBehind{21'600};
    static constexpr std::chrono::seconds lookAhead{86'400};
    // A meeting counts as going on from this long before its start.
    static constexpr std::chrono::seconds earlyStart{300};
    static constexpr int upcomingLimit = 4;

    struct Ports {
        CalendarStore& store;
        Workspace& workspace;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // Reads the access status, starts the refresh timer, follows the store's
    // changes and refreshes once.
    explicit CalendarService(Ports ports, QObject* parent = nullptr);

    const QList<Meeting>& meetings() const { return m_meetings; }
    CalendarAccess access() const { return m_access; }

    // Re-reads the access status and the meetings.
    void refresh();
    // Asks for calendar access when the user was never asked, or opens the
    // privacy settings when access was refused; then refreshes.
    QCoro::Task<> connect();
    // The meeting going on at `date` (from five minutes before its start until
    // its end): the first such meeting with a link, else the last one.
    std::optional<Meeting> current(const QDateTime& date) const;
    // The next meetings that have not ended, at most four.
    QList<Meeting> upcoming() const;

    // The meeting an event stands for; nothing for an all-day event, one shown
    // as free, one the user declined, or one with neither a call link nor
    // another person invited.
    static std::optional<Meeting> meeting(const CalendarEvent& event);
    // The first call link in the event's URL, location or notes, in that order.
    static std::optional<QUrl> findLink(const CalendarEvent& event);
    static std::optional<QUrl> findLink(const std::optional<QUrl>& url, const QStringList& texts);
    // `text` with "&amp;" turned into "&" and every Safe Links or search
    // redirect wrapper replaced by the link it carries.
    static QString unwrap(const QString& text);

    // Finds call links of the known services in free text.
    static const QRegularExpression& linkPattern();
    // Finds a link-protection or search-redirect wrapper; group 1 is the
    // percent-encoded target.
    static const QRegularExpression& wrapperPattern();

signals:
    void meetingsChanged();
    void accessChanged();

private:
    void setAccess(CalendarAccess access);
    void setMeetings(QList<Meeting> meetings);

    Ports m_ports;
    QList<Meeting> m_meetings;
    CalendarAccess m_access;
    ScheduledWork m_refreshTimer;
};

} // namespace tandemo
