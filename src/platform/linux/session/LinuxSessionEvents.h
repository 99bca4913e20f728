#pragma once

#include "LogindSession.h"
#include "TerminationSignals.h"
#include "platform/SessionEvents.h"

namespace tandemo::session {

// The session's events on Linux: the termination signals, and logind for
// sleep and for holding logout, shutdown and sleep.
class LinuxSessionEvents final : public SessionEvents {
public:
    explicit LinuxSessionEvents(QDBusConnection systemBus = QDBusConnection::systemBus());

    void holdEnd(bool hold) override { m_logind.hold(hold); }

private:
    TerminationSignals m_signals;
    LogindSession m_logind;
};

} // namespace tandemo::session
