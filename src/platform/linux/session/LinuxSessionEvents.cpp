/*
 * Turns the termination signals and logind's sleep announcement into the SessionEvents callbacks:
 * a signal is logged and calls onEndRequested, going to sleep calls onSleep, and waking up is only
 * logged.
 */
#include "LinuxSessionEvents.h"

#include "log/Log.h"

#include <cstring>

namespace tandemo::session {

LinuxSessionEvents::LinuxSessionEvents(QDBusConnection systemBus) : m_logind(std::move(systemBus)) {
    QObject::connect(&m_signals, &TerminationSignals::received, &m_signals, [this](int signalNumber) {
        // sigabbrev_np gives the signal's name without its SIG prefix, so signal 15 is logged as
        // SIGTERM.
        Log::write(QStringLiteral("session: SIG%1 received").arg(QString::fromLatin1(sigabbrev_np(signalNumber))));
        if (onEndRequested) onEndRequested();
    });
    QObject::connect(&m_logind, &LogindSession::sleeping, &m_logind, [this] {
        if (onSleep) onSleep();
    });
    QObject::connect(&m_logind, &LogindSession::resumed, &m_logind,
                     [] { Log::write(QStringLiteral("session: woke up")); });
}

} // namespace tandemo::session
