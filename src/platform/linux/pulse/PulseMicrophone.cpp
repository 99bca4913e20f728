/*
 * Decides microphone access by opening a short-lived sound server connection and mapping what
 * happens. A connection with a non-monitor source means authorized; a connection without one means
 * restricted; an access or auth-key refusal means denied; anything else means not determined. The
 * connection and its event thread last for one authorization() call only.
 */
#include "PulseMicrophone.h"

#include "platform/linux/pulse/PulseConnection.h"

namespace tandemo::pulse {

namespace {

// Whether any source is a real input rather than the monitor of a sink.
bool hasInputSource(PulseConnection& connection, PulseConnection::Lock& lock) {
    bool found = false;
    auto answer = [](pa_context*, const pa_source_info* info, int endOfList, void* target) {
        // A monitor source names the sink it mirrors; PA_INVALID_INDEX marks a source that mirrors
        // none.
        if (!endOfList && info && info->monitor_of_sink == PA_INVALID_INDEX) *static_cast<bool*>(target) = true;
    };
    // A list that does not finish in time counts as no input, even if an entry already set found.
    return connection.await(lock, pa_context_get_source_info_list(connection.context(), answer, &found)) && found;
}

} // namespace

PulseMicrophone::PulseMicrophone(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

Microphone::Authorization PulseMicrophone::authorization() const {
    PulseConnection connection;
    PulseConnection::Lock lock(connection);
    switch (connection.connect(lock, m_timeout)) {
    case 0: return hasInputSource(connection, lock) ? Authorization::authorized : Authorization::restricted;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY: return Authorization::denied;
    default: return Authorization::notDetermined;
    }
}

// authorization() runs before the first co_return, so the caller waits for up to the connect
// timeout plus the list's wait.
QCoro::Task<bool> PulseMicrophone::requestAccess() { co_return authorization() == Authorization::authorized; }

} // namespace tandemo::pulse
