/*
 * Builds a headless KWin session for tests on a PrivateBus. The constructor creates the private
 * home's XDG folders and may register desktop files that grant restricted Wayland interfaces,
 * rebuilding KDE's application database. It then starts KWin and, if asked, the portal services.
 * Each step reports through fail, and a failed step ends the constructor so later steps don't run.
 * Programs get environment(), which puts them on the private bus, in the private home and on
 * KWin's socket.
 */
#include "KWinSession.h"

#include "fakes/TestSupport.h"
#include "platform/linux/portal/Portal.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <unistd.h>

namespace tandemo::testing {

namespace {

const QString kwinProgram = QStringLiteral("/usr/bin/kwin_wayland");

} // namespace

KWinSession::KWinSession(Options options) {
    if (!m_bus.error().isEmpty()) {
        fail(m_bus.error());
        return;
    }
    if (!QFileInfo::exists(kwinProgram)) {
        fail(QStringLiteral("kwin_wayland is not installed"));
        return;
    }
    // The counter is shared by all sessions in the process, so the second session of process 4321
    // gets socket wayland-tandemo-4321-2 and never meets the first.
    static std::atomic<int> sessions = 0;
    m_socket = QStringLiteral("wayland-tandemo-%1-%2").arg(::getpid()).arg(++sessions);
    for (const char* folder : {"config", "share/applications", "cache", "state"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));

    if (!options.restrictedInterfaces.isEmpty()) {
        // KWin finds a client's desktop file by its executable, through KDE's
        // application database.
        int index = 0;
        // Each pair gets its own numbered desktop file: its Exec line holds the executable and
        // X-KDE-Wayland-Interfaces holds the interfaces.
        for (const auto& [executable, interfaces] : options.restrictedInterfaces)
            writeFile(m_home.filePath(QStringLiteral("share/applications/tandemo-test-%1.desktop").arg(++index)),
                      "[Desktop Entry]\nType=Application\nName=Tandemo test\nExec=" + executable.toUtf8() +
                          "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=" + interfaces.toUtf8() + "\n");
        QProcess database;
        // The database tool runs with the session's environment, so it reads and writes under the
        // private home, rebuilding from scratch within 60 seconds.
        database.setProcessEnvironment(environment());
        database.start(QStringLiteral("kbuildsycoca5"), {QStringLiteral("--noincremental")});
        if (!database.waitForFinished(60000) || database.exitCode() != 0) {
            fail(QStringLiteral("kbuildsycoca5 failed: ") + QString::fromUtf8(database.readAllStandardError()));
            return;
        }
    }
    startKWin();
    // The portal needs KWin, so it starts only when nothing has failed yet.
    if (m_error.isEmpty() && options.portal) startPortal();
}

KWinSession::~KWinSession() = default;

void KWinSession::fail(const QString& what) {
    // Only the first failure is kept; later ones, often consequences of it, are dropped.
    if (m_error.isEmpty()) m_error = what;
}

QString KWinSession::waylandDisplay() const { return m_bus.runtimeDir() + QLatin1Char('/') + m_socket; }

// Every XDG folder points into the private home, with the private share searched first. DISPLAY is
// set empty so no inherited X display is used, and m_bus.environment lets these values override
// the inherited ones.
QProcessEnvironment KWinSession::environment() const {
    QProcessEnvironment extra;
    const QString home = m_home.path();
    extra.insert(QStringLiteral("HOME"), home);
    extra.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    extra.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    extra.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    extra.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    extra.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/share:/usr/local/share:/usr/share"));
    extra.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    extra.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    extra.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    extra.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay());
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    extra.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    extra.insert(QStringLiteral("DISPLAY"), QString());
    return m_bus.environment(extra);
}

QProcess* KWinSession::start(const QString& name, const QString& program, const QStringList& arguments) {
    QProcessEnvironment own = environment();
    return m_bus.start(name, program, arguments, own);
}

void KWinSession::startKWin() {
    // The packaged binary carries a file capability (cap_sys_resource) that a
    // container without that capability cannot execute; a copy carries none.
    const QString kwin = m_bus.runtimeDir() + QStringLiteral("/kwin_wayland");
    // The copy lands in the bus's runtime folder, which is new for each session and removed with
    // it.
    if (!QFile::copy(kwinProgram, kwin)) return fail(QStringLiteral("cannot copy kwin_wayland"));
    QProcess* process = start(QStringLiteral("kwin"), kwin,
                              {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                               QStringLiteral("--no-kactivities"), QStringLiteral("--socket"), m_socket,
                               QStringLiteral("--width"), QStringLiteral("1024"), QStringLiteral("--height"),
                               QStringLiteral("768")});
    // Waits up to 30 seconds for the socket file to appear or for KWin to exit, whichever comes
    // first.
    const bool up = processEventsUntil([&] { return QFileInfo::exists(waylandDisplay()) ||
                                                    process->state() == QProcess::NotRunning; },
                                       QDeadlineTimer(30000));
    // The socket alone is not enough: KWin must still be running and own org.kde.KWin on the bus,
    // otherwise the tail of its log becomes the error.
    if (!up || process->state() == QProcess::NotRunning || !m_bus.waitForName(QStringLiteral("org.kde.KWin"), 30000))
        fail(QStringLiteral("KWin did not start: ") + logOf(QStringLiteral("kwin")));
}

void KWinSession::startPortal() {
    // Each service must own its bus name before the next one starts, so a failure names the first
    // one that did not come up.
    start(QStringLiteral("permission-store"), QStringLiteral("/usr/libexec/xdg-permission-store"));
    if (!m_bus.waitForName(QStringLiteral("org.freedesktop.impl.portal.PermissionStore")))
        return fail(QStringLiteral("xdg-permission-store did not start: ") + logOf(QStringLiteral("permission-store")));
    start(QStringLiteral("portal-kde"), QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"));
    if (!m_bus.waitForName(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), 30000))
        return fail(QStringLiteral("xdg-desktop-portal-kde did not start: ") + logOf(QStringLiteral("portal-kde")));
    start(QStringLiteral("portal"), QStringLiteral("/usr/libexec/xdg-desktop-portal"));
    if (!m_bus.waitForName(QStringLiteral("org.freedesktop.portal.Desktop"), 30000))
        return fail(QStringLiteral("xdg-desktop-portal did not start: ") + logOf(QStringLiteral("portal")));
    if (!remoteDesktopStarts())
        fail(QStringLiteral("the portal never started a remote desktop: ") + logOf(QStringLiteral("portal-kde")));
}

namespace {

QString remoteDesktop() { return QStringLiteral("org.freedesktop.portal.RemoteDesktop"); }

QVariantMap options(const QString& key, const QVariant& value) {
    QVariantMap map;
    map.insert(key, value);
    return map;
}

// A keyboard-only remote desktop started and closed again. (String literals
// stay out of the coroutine: g++ 12 miscompiles them there.)
QCoro::Task<bool> startOneRemoteDesktop(QDBusConnection bus) {
    // Each request waits for its portal Response; a missing or failed response ends the attempt
    // with false.
    portal::PortalClient client(bus);
    const auto created = co_await client.request(
        remoteDesktop(), QString::fromLatin1("CreateSession"), QVariantList(),
        options(QString::fromLatin1("session_handle_token"), portal::PortalClient::newToken()));
    if (!created || !created->succeeded()) co_return false;
    const QString session = portal::sessionHandleOf(*created);
    QVariantList arguments;
    arguments << QVariant::fromValue(QDBusObjectPath(session));
    const auto selected = co_await client.request(remoteDesktop(), QString::fromLatin1("SelectDevices"), arguments,
                                                  options(QString::fromLatin1("types"), 1u));
    // started stays empty when device selection failed, so the result is false, yet the session is
    // still closed.
    std::optional<portal::Response> started;
    arguments << QString();
    if (selected && selected->succeeded())
        started = co_await client.request(remoteDesktop(), QString::fromLatin1("Start"), arguments, QVariantMap());
    client.closeSession(session);
    co_return started && started->succeeded();
}

} // namespace

bool KWinSession::remoteDesktopStarts() {
    // KDE's backend refuses a session until it has learnt KWin's screens,
    // a moment after it takes its name on the bus.
    QDBusConnection bus = m_bus.connect(QStringLiteral("tandemo-test-portal-check"));
    QDeadlineTimer deadline(20000);
    // Attempts repeat until one succeeds or 20 seconds have passed.
    while (!deadline.hasExpired()) {
        std::optional<bool> started;
        // The lambda is a coroutine that takes the task by value, so the task lives as long as the
        // wrapper, which stores its result through the reference into started.
        [](QCoro::Task<bool> task, std::optional<bool>& into) -> QCoro::Task<> { into = co_await std::move(task); }(
            startOneRemoteDesktop(bus), started);
        processEventsUntil([&] { return started.has_value(); }, deadline);
        if (started.value_or(false)) return true;
        // Turns the event loop for 100 milliseconds as a pause between attempts.
        processEventsUntil([] { return false; }, QDeadlineTimer(100));
    }
    return false;
}

} // namespace tandemo::testing
