#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace tandemo::portal {

// The desktop portal's bus name and object.
QString desktopService();
QString desktopPath();

// The answer to one portal request, as its Response signal gives it.
struct Response {
    enum Code : uint { success = 0, cancelled = 1, ended = 2 };
    uint code = ended;
    QVariantMap results;

    bool succeeded() const { return code == success; }
};

// Calls on the desktop portal over one bus connection, in the portal's
// request style: a method answers at once with the path of a request object,
// and its outcome arrives later as that object's Response signal, possibly
// after the desktop asked the user. Only the portal's own bus name is
// believed: a Response sent by any other connection is ignored.
class PortalClient {
public:
    explicit PortalClient(QDBusConnection bus);

    QDBusConnection& bus() { return m_bus; }

    // Calls `method` of `interface` with `arguments` followed by `options`,
    // to which a fresh handle token is added, and waits for the response.
    // Nothing when the call fails or the portal leaves the bus first.
    QCoro::Task<std::optional<Response>> request(QString interface, QString method, QVariantList arguments,
                                                 QVariantMap options);
    // The "version" property of `interface`; 0 when the portal lacks it.
    QCoro::Task<uint> version(QString interface);
    // A property of `interface`; nothing when the portal does not answer.
    QCoro::Task<std::optional<QVariant>> property(QString interface, QString name);
    // Ends the session at `sessionHandle`; the portal answers nothing.
    void closeSession(const QString& sessionHandle);
    // A name for a request or session object, unique in this process: letters,
    // digits and underscores, as object paths want them.
    static QString newToken();

private:
    QDBusConnection m_bus;
};

// A session handle from a response ("session_handle"), whether the portal
// sends it as an object path or, as the documented type says, as a string.
QString sessionHandleOf(const Response& response);

} // namespace tandemo::portal
