// GLib's headers come before Qt's: GDBus has members named like Qt's "signals".
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "EdsSession.h"

#include <QDir>
#include <QFile>

#include <map>

namespace tandemo::testing {

// Hides the GLib objects from the header. The destructor unrefs each cached calendar client, then
// the registry.
struct EdsSession::Handles {
    ESourceRegistry* registry = nullptr;
    std::map<QString, EClient*> clients;
    ~Handles() {
        for (auto& [uid, client] : clients) g_object_unref(client);
        if (registry) g_object_unref(registry);
    }
};

// Every folder lives under a temporary home. The runtime folder is owner-only, as the XDG base
// directory rules require for XDG_RUNTIME_DIR.
EdsSession::EdsSession() : m_handles(std::make_unique<Handles>()) {
    const QString home = m_home.path();
    const QStringList folders = {"runtime", "config", "data", "cache"};
    for (const QString& folder : folders) QDir(home).mkpath(folder);
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::pair<const char*, QString> environment[] = {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", home + "/runtime"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"GSETTINGS_BACKEND", QStringLiteral("memory")},
    };
    // The variables go both to the bus daemon and into this process, so the EDS libraries used
    // here and anything the bus starts see the same temporary folders.
    auto busEnvironment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) {
        busEnvironment.insert(QString::fromLatin1(name), value);
        qputenv(name, value.toUtf8());
    }
    m_bus.setProcessEnvironment(busEnvironment);
    // --nofork keeps the daemon a child that can be terminated. --print-address=1 writes its
    // address to standard output, which is read next.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + home + "/runtime/bus"});
    // On failure m_address stays empty.
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000)) return;
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    // Must be set before the registry is created, so the registry connects to this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_handles->registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!m_handles->registry) m_address.clear();
}

EdsSession::~EdsSession() {
    // The handles are released before the bus is stopped, so their unrefs happen while the bus
    // still runs.
    m_handles.reset();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }
}

QString EdsSession::createCalendar(const QString& name) {
    ESource* source = e_source_new(nullptr, nullptr, nullptr);
    e_source_set_display_name(source, name.toUtf8().constData());
    // The new source hangs under "local-stub" with the "local" backend. Its uid is returned, or an
    // empty string if creation fails.
    e_source_set_parent(source, "local-stub");
    auto* calendar = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    e_source_backend_set_backend_name(calendar, "local");
    GList* list = g_list_append(nullptr, source);
    GError* error = nullptr;
    const bool created = e_source_registry_create_sources_sync(m_handles->registry, list, nullptr, &error);
    g_list_free(list);
    QString uid = created ? QString::fromUtf8(e_source_get_uid(source)) : QString();
    if (error) qWarning("create calendar: %s", error->message);
    g_clear_error(&error);
    g_object_unref(source);
    return uid;
}

bool EdsSession::addMailIdentity(const QString& address) {
    ESource* source = e_source_new(nullptr, nullptr, nullptr);
    e_source_set_display_name(source, "Me");
    auto* identity = static_cast<ESourceMailIdentity*>(e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY));
    e_source_mail_identity_set_address(identity, address.toUtf8().constData());
    GList* list = g_list_append(nullptr, source);
    // No error is captured; only success is reported.
    const bool created = e_source_registry_create_sources_sync(m_handles->registry, list, nullptr, nullptr);
    g_list_free(list);
    g_object_unref(source);
    return created;
}

bool EdsSession::addEvent(const QString& sourceUid, const QByteArray& ics) {
    GError* error = nullptr;
    // The reference creates an empty map entry on first use. The connection is then cached per
    // calendar uid for later events.
    EClient*& client = m_handles->clients[sourceUid];
    if (!client) {
        ESource* source = e_source_registry_ref_source(m_handles->registry, sourceUid.toUtf8().constData());
        if (!source) return false;
        client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, -1, nullptr, &error);
        g_object_unref(source);
        if (!client) {
            qWarning("connect: %s", error ? error->message : "?");
            g_clear_error(&error);
            return false;
        }
    }
    // Events in a named zone need that zone in the calendar first.
    const int tzid = ics.indexOf("TZID=");
    if (tzid >= 0) {
        // Takes the text from just after the first "TZID=" up to the next ':'. For example
        // "DTSTART;TZID=America/New_York:2025…" gives "America/New_York". Unknown zone names are
        // skipped.
        const QByteArray zoneName = ics.mid(tzid + 5, ics.indexOf(':', tzid) - tzid - 5);
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(zoneName.constData()))
            e_cal_client_add_timezone_sync(E_CAL_CLIENT(client), zone, nullptr, nullptr);
    }
    ICalComponent* component = i_cal_component_new_from_string(ics.constData());
    gchar* uid = nullptr;
    // Text that does not parse gives no component and returns false without a call.
    const bool stored = component && e_cal_client_create_object_sync(E_CAL_CLIENT(client), component,
                                                                     E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    if (error) qWarning("create event: %s", error->message);
    g_clear_error(&error);
    g_free(uid);
    if (component) g_object_unref(component);
    return stored;
}

} // namespace tandemo::testing
