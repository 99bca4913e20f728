#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tandemo::testing {

// A private D-Bus session bus in a private runtime folder, and the programs a
// test starts on it. The bus starts nothing on demand: every service is
// started by the test. The destructor stops every program and the bus.
// Nothing in this process's environment changes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus runs; otherwise what failed.
    const QString& error() const { return m_error; }
    const QString& address() const { return m_address; }
    // The private runtime folder (XDG_RUNTIME_DIR of the programs).
    QString runtimeDir() const { return m_runtime.path(); }
    // A connection of this process to the bus, of its own (not the session
    // bus); the same name gives the same connection.
    QDBusConnection connect(const QString& name);
    // The environment programs on this bus get: this process's, with the bus,
    // the runtime folder and `extra` set.
    QProcessEnvironment environment(const QProcessEnvironment& extra = {}) const;

    // Starts `program` on the bus; its output goes to `<runtime>/<name>.log`.
    QProcess* start(const QString& name, const QString& program, const QStringList& arguments = {},
                    const QProcessEnvironment& extra = {});
    // Waits until `busName` has an owner; false after `milliseconds`.
    bool waitForName(const QString& busName, int milliseconds = 15000);
    // Stops a program started here (SIGTERM, then SIGKILL).
    static void stop(QProcess* process);
    // The last lines of a started program's log, for failure messages.
    QString logOf(const QString& name) const;

private:
    QTemporaryDir m_runtime;
    QString m_error;
    QString m_address;
    std::unique_ptr<QProcess> m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QStringList m_connections;
    int m_id = 0;
};

} // namespace tandemo::testing
