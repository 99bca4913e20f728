// A stand-in for xdg-desktop-portal in tests: owns org.freedesktop.portal.Desktop
// on the session bus it is started on and speaks the published interfaces the
// application uses (GlobalShortcuts version 1, RemoteDesktop version 1 or 2)
// in the portal's request style: every call that asks the desktop answers with
// a request object whose Response signal follows, sessions are objects of
// their own, and signals go to the session's owner only.
//
// Tests script and inspect it through org.tandemo.FakePortal at
// /org/tandemo/FakePortal:
//   Set(key, value)      behaviour, e.g. "RemoteDesktop.version" 2,
//                        "BindShortcuts.response" 1 (the user cancelled),
//                        "Start.response" 99 (never answers), "Start.devices" 1,
//                        "Start.failures" 2 (the next two Starts fail, code 2),
//                        "trigger.dictation" "Right Alt"
//   Calls() → as         every portal call so far, one line each
//   Keys() → as          keyboard notifications: "keycode 29 1", "keysym 104 0"
//   Activate(id), Deactivate(id), ChangeTrigger(id, trigger), CloseSessions()
#include "platform/linux/portal/Shortcut.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QObject>

#include <cstdio>

using tandemo::portal::Shortcut;
using tandemo::portal::Shortcuts;

namespace {

// Every portal interface method and every Properties.Get is served at this path. Request and
// session objects live beneath it, and handleMessage treats any other path as a session object.
const QString root = QStringLiteral("/org/freedesktop/portal/desktop");
const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The keyboard bit among device types. It is the default for Start.devices, and notifyKeyboard
// requires it in a session's granted devices.
constexpr uint keyboard = 1;
// A response code that respond treats specially: the call gets its reply with the request path,
// but no Response signal ever follows, so the caller is left waiting.
constexpr uint never = 99;

// The state kept for each session path in m_sessions. owner is the caller's unique bus name;
// ownSession checks it on every later call, and targeted signals go to it. interface records which
// portal created the session, so a session from one portal is refused by the other.
struct Session {
    QString owner;
    QString interface;
    uint deviceTypes = 0;
    uint persistMode = 0;
    bool started = false;
    // Set only by a successful Start, to the requested types masked by Start.devices.
    uint grantedDevices = 0;
    Shortcuts shortcuts;
};

// Registered as a virtual object with SubPath, so it receives every message under root, including
// those for request and session paths. Its scriptable slots are exported separately at
// /org/tandemo/FakePortal.
class FakePortal : public QDBusVirtualObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tandemo.FakePortal")
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {
        // Defaults: both interfaces at version 1, AvailableDeviceTypes 7, every response code 0
        // (success), and Start grants the keyboard. Setting a version to 0 hides that interface.
        m_settings = {
            {QStringLiteral("GlobalShortcuts.version"), 1u},
            {QStringLiteral("RemoteDesktop.version"), 1u},
            {QStringLiteral("AvailableDeviceTypes"), 7u},
            {QStringLiteral("CreateSession.response"), 0u},
            {QStringLiteral("BindShortcuts.response"), 0u},
            {QStringLiteral("SelectDevices.response"), 0u},
            {QStringLiteral("Start.response"), 0u},
            {QStringLiteral("Start.devices"), keyboard},
            {QStringLiteral("valid_restore_token"), QString()},
        };
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString interface = message.interface();
        const QString member = message.member();
        // Away from root, only Session.Close is answered. It forgets the session without checking
        // who owns it. Anything else is reported as unhandled.
        if (message.path() != root) {
            if (interface == sessionInterface && member == QLatin1String("Close")) {
                m_calls << QStringLiteral("Session.Close");
                m_sessions.remove(message.path());
                m_bus.send(message.createReply());
                return true;
            }
            return false;
        }
        if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get"))
            return property(message);
        // The version key comes from the last part of the interface name, so
        // org.freedesktop.portal.RemoteDesktop reads "RemoteDesktop.version". An interface with no
        // such setting reads 0.
        const uint version = setting(interface.section(QLatin1Char('.'), -1) + QStringLiteral(".version")).toUInt();
        // An interface other than the two portals, or one whose version is set to 0, is answered
        // as if it did not exist.
        if ((interface != globalShortcuts && interface != remoteDesktop) || version == 0) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No such interface")));
            return true;
        }
        // Gives names such as "GlobalShortcuts.CreateSession", which is the form recorded in
        // Calls.
        const QString name = interface.section(QLatin1Char('.'), -1) + QLatin1Char('.') + member;
        if (member == QLatin1String("CreateSession")) return createSession(message, name);
        if (member == QLatin1String("BindShortcuts")) return bindShortcuts(message, name);
        if (member == QLatin1String("SelectDevices")) return selectDevices(message, name, version);
        if (member == QLatin1String("Start")) return start(message, name, version);
        // Covers both NotifyKeyboardKeycode and NotifyKeyboardKeysym; notifyKeyboard tells the two
        // apart.
        if (member.startsWith(QLatin1String("NotifyKeyboard"))) return notifyKeyboard(message);
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

public slots:
    // Stores any key, and the value is unwrapped from its D-Bus variant. A key that nothing reads
    // has no effect.
    Q_SCRIPTABLE void Set(const QString& key, const QDBusVariant& value) { m_settings[key] = value.variant(); }
    Q_SCRIPTABLE QStringList Calls() const { return m_calls; }
    Q_SCRIPTABLE QStringList Keys() const { return m_keys; }
    Q_SCRIPTABLE void Activate(const QString& id) { emitShortcutSignal(QStringLiteral("Activated"), id); }
    Q_SCRIPTABLE void Deactivate(const QString& id) { emitShortcutSignal(QStringLiteral("Deactivated"), id); }
    // Stores the trigger for later binds and updates the shortcut with this id in every
    // GlobalShortcuts session. It then sends each such session's owner ShortcutsChanged with that
    // session's full list, whether or not the session had a shortcut with this id.
    Q_SCRIPTABLE void ChangeTrigger(const QString& id, const QString& trigger) {
        m_settings[QStringLiteral("trigger.") + id] = trigger;
        for (auto session = m_sessions.begin(); session != m_sessions.end(); ++session) {
            if (session->interface != globalShortcuts) continue;
            for (Shortcut& shortcut : session->shortcuts)
                if (shortcut.id == id) shortcut.properties[QStringLiteral("trigger_description")] = trigger;
            QDBusMessage changed = QDBusMessage::createTargetedSignal(session->owner, root, globalShortcuts,
                                                                      QStringLiteral("ShortcutsChanged"));
            changed << QVariant::fromValue(QDBusObjectPath(session.key())) << QVariant::fromValue(session->shortcuts);
            m_bus.send(changed);
        }
    }
    // Sends Closed from each session's own path to that session's owner, then forgets every
    // session.
    Q_SCRIPTABLE void CloseSessions() {
        for (auto session = m_sessions.begin(); session != m_sessions.end(); ++session) {
            QDBusMessage closed = QDBusMessage::createTargetedSignal(session->owner, session.key(), sessionInterface,
                                                                     QStringLiteral("Closed"));
            closed << QVariantMap();
            m_bus.send(closed);
        }
        m_sessions.clear();
    }

private:
    QVariant setting(const QString& key) const { return m_settings.value(key); }

    static QVariantMap optionsOf(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        // Portal options are the last argument. A call with no arguments gets an empty map.
        return arguments.isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(arguments.constLast());
    }

    // Turns a unique name such as ":1.42" into "1_42", dropping the colon and replacing dots.
    // Request and session paths are built from this.
    static QString senderPart(const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return sender;
    }

    // Answers the call with a request object and, unless told never to, its Response.
    void respond(const QDBusMessage& message, uint code, const QVariantMap& results) {
        const QString token = optionsOf(message).value(QStringLiteral("handle_token")).toString();
        // Built from the caller's name and handle_token, as in root/request/1_42/token, so the
        // caller can compute the path before it calls.
        const QString path = root + QStringLiteral("/request/") + senderPart(message) + QLatin1Char('/') + token;
        // The reply with the path goes out before the Response signal, so a caller that listens
        // for the signal from the request path sees it after the reply.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        if (code == never) return;
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            message.service(), path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
    }

    // The session the call names, if it belongs to the caller; else answers with an error.
    Session* ownSession(const QDBusMessage& message) {
        // Every session method takes the session handle as its first argument.
        const QString path = message.arguments().value(0).value<QDBusObjectPath>().path();
        auto found = m_sessions.find(path);
        // Refused if the path is unknown, was created by another bus name, or was created through
        // the other portal interface.
        if (found == m_sessions.end() || found->owner != message.service() || found->interface != message.interface()) {
            m_calls << message.member() + QStringLiteral(" refused: not the caller's session");
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotAllowed"),
                                                QStringLiteral("Invalid session")));
            return nullptr;
        }
        // The pointer stays valid until m_sessions changes. The handlers using it add and remove
        // no sessions while they hold it.
        return &*found;
    }

    bool createSession(const QDBusMessage& message, const QString& name) {
        const QString token = optionsOf(message).value(QStringLiteral("session_handle_token")).toString();
        const QString path = root + QStringLiteral("/session/") + senderPart(message) + QLatin1Char('/') + token;
        m_calls << name;
        const uint code = setting(QStringLiteral("CreateSession.response")).toUInt();
        // A session is stored only on success. Any other code still answers with the path, but
        // later calls naming that path are refused.
        if (code == 0) {
            Session& session = m_sessions[path];
            session.owner = message.service();
            session.interface = message.interface();
        }
        // Documented as a string, whatever the path's type.
        respond(message, code, {{QStringLiteral("session_handle"), path}});
        return true;
    }

    bool bindShortcuts(const QDBusMessage& message, const QString& name) {
        Session* session = ownSession(message);
        if (!session) return true;
        // The shortcuts asked for are the second argument, after the session handle.
        Shortcuts asked = tandemo::portal::shortcutsFrom(message.arguments().value(1));
        QStringList described;
        Shortcuts bound;
        for (const Shortcut& shortcut : asked) {
            // Calls records each shortcut as id=preferred_trigger, giving lines like
            // "GlobalShortcuts.BindShortcuts dictation=Right Alt".
            described << shortcut.id + QLatin1Char('=') +
                             shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            QVariantMap properties{
                {QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))}};
            // A bound shortcut keeps only its description. trigger_description comes from the
            // "trigger.<id>" setting and is left out when that setting is unset.
            const QString trigger = setting(QStringLiteral("trigger.") + shortcut.id).toString();
            if (!trigger.isEmpty()) properties[QStringLiteral("trigger_description")] = trigger;
            bound << Shortcut{shortcut.id, properties};
        }
        m_calls << name + QLatin1Char(' ') + described.join(QLatin1Char(' '));
        const uint code = setting(QStringLiteral("BindShortcuts.response")).toUInt();
        // Shortcuts are stored only on success. emitShortcutSignal skips sessions that hold none.
        if (code == 0) session->shortcuts = bound;
        respond(message, code, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        return true;
    }

    bool selectDevices(const QDBusMessage& message, const QString& name, uint version) {
        Session* session = ownSession(message);
        if (!session) return true;
        const QVariantMap options = optionsOf(message);
        QString line = name + QStringLiteral(" types=") + options.value(QStringLiteral("types")).toString();
        // Version 2 stores persist_mode and logs it with restore_token. Version 1 only notes that
        // such options were sent, so a test can see a client passing them to an older portal.
        if (version >= 2) {
            session->persistMode = options.value(QStringLiteral("persist_mode")).toUInt();
            line += QStringLiteral(" persist_mode=") + options.value(QStringLiteral("persist_mode")).toString() +
                    QStringLiteral(" restore_token=") + options.value(QStringLiteral("restore_token")).toString();
        } else if (options.contains(QStringLiteral("persist_mode")) ||
                   options.contains(QStringLiteral("restore_token"))) {
            line += QStringLiteral(" (options unknown to version 1)");
        }
        m_calls << line;
        // The requested types are stored whatever the response code is.
        session->deviceTypes = options.value(QStringLiteral("types")).toUInt();
        respond(message, setting(QStringLiteral("SelectDevices.response")).toUInt(), {});
        return true;
    }

    bool start(const QDBusMessage& message, const QString& name, uint version) {
        Session* session = ownSession(message);
        if (!session) return true;
        m_calls << name;
        uint code = setting(QStringLiteral("Start.response")).toUInt();
        // While Start.failures is positive, each Start fails with code 2, whatever Start.response
        // says, and the count drops by one. With 2, the first two Starts fail and the third uses
        // Start.response.
        if (const uint failures = setting(QStringLiteral("Start.failures")).toUInt(); failures > 0) {
            m_settings[QStringLiteral("Start.failures")] = failures - 1;
            code = 2;
        }
        QVariantMap results;
        if (code == 0) {
            session->started = true;
            // For example, requested types 3 with Start.devices 1 grant 1, the keyboard alone.
            session->grantedDevices = session->deviceTypes & setting(QStringLiteral("Start.devices")).toUInt();
            results[QStringLiteral("devices")] = session->grantedDevices;
            // Restore tokens are issued only on version 2 with a nonzero persist_mode. They count
            // up as token-1, token-2 and so on, and the latest is stored under
            // valid_restore_token.
            if (version >= 2 && session->persistMode != 0) {
                const QString token = QStringLiteral("token-%1").arg(++m_tokens);
                m_settings[QStringLiteral("valid_restore_token")] = token;
                results[QStringLiteral("restore_token")] = token;
            }
        }
        respond(message, code, results);
        return true;
    }

    bool notifyKeyboard(const QDBusMessage& message) {
        Session* session = ownSession(message);
        if (!session) return true;
        // Key notifications are refused, and noted in Calls, until the session has started with
        // the keyboard bit granted.
        if (!session->started || !(session->grantedDevices & keyboard)) {
            m_calls << message.member() + QStringLiteral(" refused: keyboard not granted");
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                QStringLiteral("Session not started")));
            return true;
        }
        const QVariantList arguments = message.arguments();
        const QString kind = message.member() == QLatin1String("NotifyKeyboardKeycode") ? QStringLiteral("keycode")
                                                                                        : QStringLiteral("keysym");
        // Arguments 0 and 1 are the session and its options. The code (keycode or keysym) and the
        // state follow, giving lines such as "keycode 29 1".
        m_keys << QStringLiteral("%1 %2 %3").arg(kind).arg(arguments.value(2).toInt()).arg(arguments.value(3).toUInt());
        m_bus.send(message.createReply());
        return true;
    }

    bool property(const QDBusMessage& message) {
        const QString interface = message.arguments().value(0).toString();
        const QString name = message.arguments().value(1).toString();
        QVariant value;
        const uint version = setting(interface.section(QLatin1Char('.'), -1) + QStringLiteral(".version")).toUInt();
        // Only version is answered for either interface, and AvailableDeviceTypes only for
        // RemoteDesktop. A version of 0 hides the properties too.
        if ((interface == globalShortcuts || interface == remoteDesktop) && version > 0) {
            if (name == QLatin1String("version")) value = version;
            else if (interface == remoteDesktop && name == QLatin1String("AvailableDeviceTypes"))
                value = setting(QStringLiteral("AvailableDeviceTypes")).toUInt();
        }
        if (!value.isValid()) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property")));
            return true;
        }
        // Properties.Get returns a variant, so the value is wrapped in QDBusVariant.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    void emitShortcutSignal(const QString& signal, const QString& id) {
        for (auto session = m_sessions.begin(); session != m_sessions.end(); ++session) {
            // Only GlobalShortcuts sessions with bound shortcuts are signalled. The id is not
            // checked against what was bound, and the signal carries a timestamp of 0 and empty
            // options.
            if (session->interface != globalShortcuts || session->shortcuts.isEmpty()) continue;
            QDBusMessage message = QDBusMessage::createTargetedSignal(session->owner, root, globalShortcuts, signal);
            message << QVariant::fromValue(QDBusObjectPath(session.key())) << id << qulonglong(0) << QVariantMap();
            m_bus.send(message);
        }
    }

    QDBusConnection m_bus;
    QVariantMap m_settings;
    QMap<QString, Session> m_sessions;
    QStringList m_calls;
    QStringList m_keys;
    // A counter for restore-token numbers, shared by all sessions and never reset.
    int m_tokens = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The shortcut types must be registered before any message is handled, because shortcutsFrom
    // and QVariant::fromValue(Shortcuts) depend on them.
    tandemo::portal::registerShortcutTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(bus);
    // Both objects are registered before the well-known name is taken, so a client that sees the
    // name appear can already reach them. If any step fails, the program exits with 1.
    if (!bus.registerVirtualObject(root, &portal, QDBusConnection::SubPath) ||
        !bus.registerObject(QStringLiteral("/org/tandemo/FakePortal"), &portal,
                            QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot take its name on the bus\n");
        return 1;
    }
    return application.exec();
}

#include "FakePortal.moc"
