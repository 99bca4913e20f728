/*
 * Runs requests on the desktop portal in its request-object style. request picks a fresh token,
 * works out the request path the portal will use for it, and listens there with a ResponseWaiter
 * before making the call. The waiter keeps the first outcome, either the Response signal or the
 * portal leaving the bus, so an answer that arrives before the reply is not lost. If the reply
 * names another path, the waiter moves there. property, version and closeSession are plain calls
 * on the same connection.
 */
#include "Portal.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace tandemo::portal {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Listens for the Response of one request object and keeps it, so that an
// answer arriving before anyone waits is not lost.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    explicit ResponseWaiter(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~ResponseWaiter() override { stopListening(); }

    // Listening moves from any earlier path, so one waiter follows at most one request object at a
    // time.
    void listen(const QString& path) {
        stopListening();
        m_path = path;
        m_bus.connect(desktopService(), m_path, requestInterface, QStringLiteral("Response"), this,
                      SLOT(answer(uint, QVariantMap)));
    }
    void stopListening() {
        if (m_path.isEmpty()) return;
        m_bus.disconnect(desktopService(), m_path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(answer(uint, QVariantMap)));
        m_path.clear();
    }
    // Connected to the portal leaving the bus: the wait then ends with no response.
    void giveUp() { finish(std::nullopt); }

    bool isFinished() const { return m_finished; }
    const std::optional<Response>& result() const { return m_result; }

signals:
    void finished();

private slots:
    void answer(uint code, const QVariantMap& results) { finish(Response{code, results}); }

private:
    void finish(std::optional<Response> result) {
        // Only the first outcome counts; a Response after giveUp, or a second signal, is ignored.
        if (m_finished) return;
        m_finished = true;
        m_result = std::move(result);
        emit finished();
    }

    QDBusConnection m_bus;
    QString m_path;
    bool m_finished = false;
    std::optional<Response> m_result;
};

QString requestPath(const QDBusConnection& bus, const QString& token) {
    // The unique name without its leading colon, with dots turned to underscores: ":1.42" and
    // token "tandemo3" give "/org/freedesktop/portal/desktop/request/1_42/tandemo3".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return desktopPath() + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

QString desktopService() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
QString desktopPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

PortalClient::PortalClient(QDBusConnection bus) : m_bus(std::move(bus)) {}

QString PortalClient::newToken() {
    static int next = 0;
    // The static counter makes names "tandemo1", "tandemo2" and so on for the whole process,
    // shared by every client.
    return QStringLiteral("tandemo%1").arg(++next);
}

QCoro::Task<std::optional<Response>> PortalClient::request(QString interface, QString method, QVariantList arguments,
                                                           QVariantMap options) {
    QDBusConnection bus = m_bus;
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);

    // Listening starts before the call: the portal may answer as soon as it replies.
    ResponseWaiter waiter(bus);
    const QString expected = requestPath(bus, token);
    // The watcher listens on the path that the token predicts, before the call is sent.
    waiter.listen(expected);
    QDBusServiceWatcher watcher(desktopService(), bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &waiter, &ResponseWaiter::giveUp);

    QDBusMessage call = QDBusMessage::createMethodCall(desktopService(), desktopPath(), interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await bus.asyncCall(call);
    // On an error reply the waiter and watcher go out of scope, and the destructor disconnects the
    // Response listener.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    // Portals older than the handle token answer with a path of their own choosing.
    const QString handle = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // A response already received on the predicted path is kept, rather than being discarded by
    // listening elsewhere.
    if (!handle.isEmpty() && handle != expected && !waiter.isFinished()) waiter.listen(handle);
    // Resumes on either outcome: the Response signal or giveUp when the portal leaves the bus.
    if (!waiter.isFinished()) co_await qCoro(&waiter, &ResponseWaiter::finished);
    co_return waiter.result();
}

QCoro::Task<std::optional<QVariant>> PortalClient::property(QString interface, QString name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        desktopService(), desktopPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({interface, name});
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    // Get wraps the value in a D-Bus variant, which is unwrapped here.
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QCoro::Task<uint> PortalClient::version(QString interface) {
    const std::optional<QVariant> value = co_await property(std::move(interface), QStringLiteral("version"));
    co_return value ? value->toUInt() : 0;
}

void PortalClient::closeSession(const QString& sessionHandle) {
    if (sessionHandle.isEmpty()) return;
    // The reply is not awaited; a failure to close goes unnoticed.
    m_bus.asyncCall(QDBusMessage::createMethodCall(
        desktopService(), sessionHandle, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

QString sessionHandleOf(const Response& response) {
    const QVariant handle = response.results.value(QStringLiteral("session_handle"));
    // A value holding an object path gives that path. Anything else goes through toString, which
    // yields the string form, or an empty handle when the key is missing; callers treat an empty
    // handle as failure.
    if (handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

} // namespace tandemo::portal

#include "Portal.moc"
