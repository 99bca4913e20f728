#pragma once

#include "fakes/TestSupport.h"

#include <QProcess>
#include <QStringList>

namespace tandemo::testing {

// Another application for desktop tests: started with the test's environment
// (plus `extra`), read line by line, killed with the object.
class ProbeProcess {
public:
    ProbeProcess(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& extra = QProcessEnvironment()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, arguments);
        m_process.waitForStarted(10000);
    }
    ~ProbeProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

    // Waits, serving this process's own events, for an output line starting
    // with `prefix`; answers the rest of that line, or nothing.
    std::optional<QString> waitForLine(const QString& prefix, int milliseconds = 20000) {
        std::optional<QString> found;
        processEventsUntil(
            [&] {
                while (m_process.canReadLine()) {
                    QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                    if (line.startsWith(prefix)) {
                        found = line.mid(prefix.size());
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning && !m_process.canReadLine();
            },
            QDeadlineTimer(milliseconds));
        return found;
    }

private:
    QProcess m_process;
};

} // namespace tandemo::testing
