// GIO comes first: its headers use "signals" as a name, which Qt defines as a macro.
#include <gio/gio.h>

#include "DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tandemo::xdg {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

std::optional<bool> animationsFromGSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return std::nullopt;
    std::optional<bool> enabled;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        enabled = g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return enabled;
}

std::optional<bool> animationsFromPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value comes wrapped in a variant, sometimes twice.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

void openFolderOf(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

std::optional<QStringList> settingsCommand(const QString& pane, const QString& anchor, const QString& desktop,
                                           const std::function<bool(const QString&)>& isInstalled) {
    struct Page {
        const char* pane;
        const char* anchor; // nullptr: any anchor
        const char* gnomePanel;
        const char* kdeModule;
    };
    static constexpr Page pages[] = {
        {"com.apple.preference.security", "Privacy_Microphone", "sound", "kcm_pulseaudio"},
        {"com.apple.preference.security", "Privacy_Calendars", "online-accounts", "kcm_kaccounts"},
        {"com.apple.Keyboard-Settings.extension", nullptr, "keyboard", "kcm_keyboard"},
    };
    const QStringList desktops = desktop.toUpper().split(u':', Qt::SkipEmptyParts);
    for (const Page& page : pages) {
        if (pane != QLatin1String(page.pane) || (page.anchor && anchor != QLatin1String(page.anchor))) continue;
        bool gnomeLike = desktops.contains(QStringLiteral("GNOME")) || desktops.contains(QStringLiteral("UNITY")) ||
                         desktops.contains(QStringLiteral("BUDGIE"));
        if (gnomeLike && isInstalled(QStringLiteral("gnome-control-center")))
            return QStringList{QStringLiteral("gnome-control-center"), QString::fromLatin1(page.gnomePanel)};
        if (desktops.contains(QStringLiteral("KDE")) && isInstalled(QStringLiteral("systemsettings")))
            return QStringList{QStringLiteral("systemsettings"), QString::fromLatin1(page.kdeModule)};
        return std::nullopt;
    }
    return std::nullopt;
}

bool DesktopWorkspace::openURL(const QUrl& url) { return QDesktopServices::openUrl(url); }

void DesktopWorkspace::revealFile(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool served = bus.isConnected() && (bus.interface()->isServiceRegistered(fileManagerService) ||
                                        bus.interface()->activatableServiceNames().value().contains(fileManagerService));
    if (!served) return openFolderOf(path);
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       fileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) openFolderOf(path);
        finished->deleteLater();
    });
}

void DesktopWorkspace::openSettings(const QString& pane, const QString& anchor) {
    auto command = settingsCommand(pane, anchor, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    if (command) QProcess::startDetached(command->constFirst(), command->mid(1));
}

bool DesktopWorkspace::reduceMotion() const {
    std::optional<bool> animations = animationsFromGSettings();
    if (!animations) animations = animationsFromPortal();
    return animations.has_value() && !*animations;
}

} // namespace tandemo::xdg
