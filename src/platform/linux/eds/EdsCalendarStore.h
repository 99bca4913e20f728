#pragma once

#include "platform/CalendarStore.h"

#include <QTimer>

#include <map>
#include <memory>

namespace tandemo::eds {

// The user's calendars from Evolution Data Server.
//
// Everything talks to the data server asynchronously on the GLib main context,
// which is the Qt main loop's on Linux: the source registry first, then one
// ECalClient and one client view per enabled calendar. Each calendar's
// components are held in memory and fetched again (coalesced) when its view
// reports a change, so events() never waits on the data server: it expands
// repeating events of the cached components for the window asked.
//
// Access: fullAccess once the registry answers and an enabled calendar exists;
// notDetermined while the registry answers but no calendar is enabled (nothing
// connected yet); restricted when there is no registry to ask (the data server
// is not installed or not running).
class EdsCalendarStore final : public CalendarStore {
    Q_OBJECT
public:
    explicit EdsCalendarStore(QObject* parent = nullptr);
    ~EdsCalendarStore() override;

    CalendarAccess authorizationStatus() const override;
    // Opens the desktop's online-accounts settings where one exists, then
    // answers whether calendars can be read.
    QCoro::Task<bool> requestFullAccess() override;
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override;
    void reopen() override;

    // True once the registry answered (or failed) and every enabled calendar
    // has loaded its events once.
    bool isLoaded() const;

signals:
    void loaded();

private:
    struct Calendar;
    struct Registry;

    void open();
    void close();
    void registryReady(void* registry);
    void registryFailed();
    void connectCalendars();
    void calendarConnected(const QString& uid, void* client);
    void fetch(const QString& uid);
    void fetched(const QString& uid, void* components);
    void scheduleChanged();
    void checkLoaded();

    std::unique_ptr<Registry> m_registry;
    std::map<QString, std::unique_ptr<Calendar>> m_calendars;
    bool m_registryAnswered = false;
    bool m_registryFailed = false;
    bool m_announcedLoaded = false;
    QTimer m_changed;
    QTimer m_sourcesChanged;
};

} // namespace tandemo::eds
