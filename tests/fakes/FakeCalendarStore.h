#pragma once

#include "platform/CalendarStore.h"

#include <QStringList>

namespace tandemo::fakes {

// Scripted calendars. events() answers every scripted event that overlaps the
// window, like the real store; access changes as the test or the scripted
// answer to the access request says.
class FakeCalendarStore final : public CalendarStore {
public:
    CalendarAccess status = CalendarAccess::fullAccess;
    std::vector<CalendarEvent> scripted;
    // The answer to the access request, and the status it leaves behind.
    bool grantOnRequest = true;
    int accessRequests = 0;
    int reopens = 0;
    mutable int queries = 0;
    // Until reopened after a grant, a store sees no events.
    bool blindUntilReopened = false;

    CalendarAccess authorizationStatus() const override { return status; }
    QCoro::Task<bool> requestFullAccess() override {
        ++accessRequests;
        status = grantOnRequest ? CalendarAccess::fullAccess : CalendarAccess::denied;
        co_return grantOnRequest;
    }
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override {
        ++queries;
        std::vector<CalendarEvent> found;
        if (status != CalendarAccess::fullAccess || blindUntilReopened) return found;
        for (const CalendarEvent& event : scripted)
            if (event.start < to && event.end > from) found.push_back(event);
        return found;
    }
    void reopen() override {
        ++reopens;
        blindUntilReopened = false;
    }

    // Changes the calendars and tells observers, as the desktop would.
    void setEvents(std::vector<CalendarEvent> events) {
        scripted = std::move(events);
        emit changed();
    }
};

} // namespace tandemo::fakes
