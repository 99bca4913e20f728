/*
 * Runs a dbus-daemon of its own for tests. The constructor writes an open session-bus
 * configuration into an owner-only temporary folder, starts the daemon and reads the address it
 * prints. Programs started here inherit that address and folder and log into it. The destructor
 * works in reverse: it closes connections, stops programs newest first, and stops the daemon last.
 */
#include "PrivateBus.h"

#include "fakes/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QFile>

namespace tandemo::testing {

PrivateBus::PrivateBus() {
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // The runtime folder is restricted to its owner, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString configPath = m_runtime.filePath(QStringLiteral("bus.conf"));
    // The daemon listens on a fresh socket inside the runtime folder, and its policy lets any
    // client own any name and send anywhere.
    writeFile(configPath, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:dir=" + m_runtime.path().toUtf8() + "</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n");
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                    QStringLiteral("--print-address")});
    // --print-address writes the address as a line on stdout. The wait ends at that line, at the
    // daemon's exit or after 15 seconds, and a missing or empty line sets error().
    const bool reported = processEventsUntil([this] { return m_daemon->canReadLine() ||
                                                             m_daemon->state() == QProcess::NotRunning; },
                                             QDeadlineTimer(15000));
    if (reported) m_address = QString::fromUtf8(m_daemon->readLine().trimmed());
    if (m_address.isEmpty()) m_error = QStringLiteral("dbus-daemon did not report its address");
}

PrivateBus::~PrivateBus() {
    for (const QString& name : m_connections) QDBusConnection::disconnectFromBus(name);
    for (auto program = m_programs.rbegin(); program != m_programs.rend(); ++program) stop(program->get());
    if (m_daemon) stop(m_daemon.get());
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // Qt hands out an open connection of the same name again, even to
    // another bus: the name is made unique to this bus.
    static int buses = 0;
    // The id is taken lazily from a process-wide counter: on the second bus that connects it is 2,
    // so "tandemo-test-watch" becomes "tandemo-test-watch-2" there.
    if (m_id == 0) m_id = ++buses;
    const QString unique = QStringLiteral("%1-%2").arg(name).arg(m_id);
    // Each unique name is recorded once, for the destructor to disconnect.
    if (!m_connections.contains(unique)) m_connections << unique;
    return QDBusConnection::connectToBus(m_address, unique);
}

QProcessEnvironment PrivateBus::environment(const QProcessEnvironment& extra) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // extra is inserted last, so its values override the inherited ones.
    environment.insert(extra);
    return environment;
}

QProcess* PrivateBus::start(const QString& name, const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& extra) {
    auto process = std::make_unique<QProcess>();
    process->setObjectName(name);
    process->setProcessEnvironment(environment(extra));
    // Standard output truncates the log and standard error appends to it, so both end up in one
    // file.
    process->setStandardOutputFile(m_runtime.filePath(name + QStringLiteral(".log")));
    process->setStandardErrorFile(m_runtime.filePath(name + QStringLiteral(".log")), QIODevice::Append);
    process->start(program, arguments);
    // The program is kept even if it did not start, so stop and logOf still work for it.
    process->waitForStarted(15000);
    m_programs.push_back(std::move(process));
    return m_programs.back().get();
}

bool PrivateBus::waitForName(const QString& busName, int milliseconds) {
    QDBusConnection bus = connect(QStringLiteral("tandemo-test-watch"));
    // Each poll asks the daemon, through a shared watch connection, whether the name has an owner.
    return processEventsUntil([&] { return bus.interface()->isServiceRegistered(busName).value(); },
                              QDeadlineTimer(milliseconds));
}

void PrivateBus::stop(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    process->terminate();
    // SIGTERM comes first; a program still running after 3 seconds gets SIGKILL and another 3
    // seconds.
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

QString PrivateBus::logOf(const QString& name) const {
    const QByteArray log = readFile(m_runtime.filePath(name + QStringLiteral(".log")));
    // Only the last 4000 bytes are returned.
    return QString::fromUtf8(log.right(4000));
}

} // namespace tandemo::testing
