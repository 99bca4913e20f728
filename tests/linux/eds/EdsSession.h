#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tandemo::testing {

// A private D-Bus session with Evolution Data Server behind it, for one test
// process. The data server's services are started by the bus and inherit the
// bus's environment, so the private home and XDG folders are set before the
// bus starts. Creates a local calendar and writes events into it.
class EdsSession {
public:
    EdsSession();
    ~EdsSession();

    bool isRunning() const { return !m_address.isEmpty(); }
    // Creates an enabled local calendar named `name`; answers its source id.
    QString createCalendar(const QString& name);
    // Adds the VEVENT `ics` to calendar `sourceUid`; answers whether it was stored.
    bool addEvent(const QString& sourceUid, const QByteArray& ics);
    // A mail identity whose address counts as the user's.
    bool addMailIdentity(const QString& address);

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_address;
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace tandemo::testing
