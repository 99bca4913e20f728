/*
 * Wraps a libpulse context on a threaded main loop and turns its asynchronous answers into
 * blocking calls with deadlines. The caller holds a Lock, the loop's mutex, and calls connect or
 * await. waitUntil then sleeps on the loop's condition, which releases the mutex while asleep, and
 * is woken by the context state callback, an operation's state callback, a deadline timer or
 * wake(). The context is owned here and is released before every new connect and on destruction.
 */
#include "PulseConnection.h"

#include <utility>

namespace tandemo::pulse {

namespace {

bool hasEnded(pa_context* context) {
    if (!context) return true;
    const pa_context_state_t state = pa_context_get_state(context);
    // Failed and terminated are final states of a libpulse context: neither can become ready
    // again.
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// Wakes the waiting thread when the deadline of a wait passes.
struct Deadline {
    pa_threaded_mainloop* loop;
    // passed is written by the timer on the event thread and read by the waiter; both hold the
    // loop's lock when they do.
    bool passed = false;

    static void fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* deadline = static_cast<Deadline*>(self);
        deadline->passed = true;
        pa_threaded_mainloop_signal(deadline->loop, 0);
    }
};

// Operation state callback that only wakes the waiter so it checks its condition again.
void signalLoop(pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

} // namespace

PulseConnection::Lock::Lock(PulseConnection& connection) : m_loop(connection.m_loop) {
    pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(m_loop); }

PulseConnection::PulseConnection(std::string clientName)
    : m_clientName(std::move(clientName)), m_loop(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_set_name(m_loop, "Tandemo.pulse");
    pa_threaded_mainloop_start(m_loop);
}

PulseConnection::~PulseConnection() {
    {
        // The context is released under the lock, while the event thread may still be running; the
        // loop is stopped only after that lock is let go.
        Lock lock(*this);
        releaseContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::releaseContext() {
    if (!m_context) return;
    // The state callback is cleared first so that disconnecting cannot call back into this object.
    // Leaving m_context null afterwards makes isReady false.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

int PulseConnection::connectInBackground() {
    releaseContext();
    // Resetting m_lastError keeps an earlier connection's failure from being reported for this
    // one.
    m_lastError = 0;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_clientName.c_str());
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), m_clientName.c_str(), properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, &PulseConnection::contextStateChanged, this);
    // A null server means the session's default. NOAUTOSPAWN makes a missing server a failure
    // instead of starting one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_lastError = pa_context_errno(m_context);
        releaseContext();
        return m_lastError;
    }
    return 0;
}

int PulseConnection::connect(Lock& lock, std::chrono::milliseconds timeout) {
    if (const int error = connectInBackground()) return error;
    if (waitUntil(lock, [this] { return isReady(); }, timeout)) return 0;
    // If the state callback already recorded an error, that error is kept. Otherwise a context
    // that has ended (or is gone) counts as refused, and one still pending counts as timed out.
    if (!m_lastError) m_lastError = hasEnded(m_context) ? PA_ERR_CONNECTIONREFUSED : PA_ERR_TIMEOUT;
    releaseContext();
    return m_lastError;
}

bool PulseConnection::isReady() const {
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

int PulseConnection::lastError() const { return m_lastError; }

void PulseConnection::contextStateChanged(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // Only the failed state records an error, and the reason comes from pa_context_errno.
    if (state == PA_CONTEXT_FAILED) connection->m_lastError = pa_context_errno(context);
    // The owner's callback runs on the event thread with the lock held, before the waiter is
    // woken.
    if (connection->onStateChanged) connection->onStateChanged(state);
    pa_threaded_mainloop_signal(connection->m_loop, 0);
}

bool PulseConnection::waitUntil(Lock&, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    Deadline deadline{m_loop};
    struct timeval when {};
    pa_gettimeofday(&when);
    // The deadline is absolute: a 3000 ms timeout adds 3,000,000 µs to the current time.
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &when, &Deadline::fire, &deadline);
    // A connection that has not begun yet may still become ready; one that
    // ended never will.
    while (!done() && !deadline.passed && !(m_context && hasEnded(m_context))) pa_threaded_mainloop_wait(m_loop);
    // The timer is freed before returning, so it cannot fire into the Deadline on this stack once
    // the wait is over.
    api->time_free(timer);
    // done() is checked once more, so a condition that is met just as the deadline passes still
    // counts as success.
    return done();
}

bool PulseConnection::await(Lock& lock, pa_operation* operation, std::chrono::milliseconds timeout) {
    if (!operation) return false;
    // A null operation means libpulse could not send the request, and it is reported as not
    // completed.
    pa_operation_set_state_callback(operation, &signalLoop, m_loop);
    const bool completed = waitUntil(
        lock, [operation] { return pa_operation_get_state(operation) == PA_OPERATION_DONE; }, timeout);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // An unfinished operation is cancelled, so its answer callback cannot later write into a
    // caller's result that lived on the stack.
    if (!completed) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return completed;
}

void PulseConnection::wake() { pa_threaded_mainloop_signal(m_loop, 0); }

std::optional<PulseConnection::ServerInfo> PulseConnection::serverInfo(Lock& lock) {
    if (!isReady()) return std::nullopt;
    std::optional<ServerInfo> result;
    auto answer = [](pa_context*, const pa_server_info* info, void* target) {
        // A null info means the request failed, and the result stays empty.
        if (!info) return;
        *static_cast<std::optional<ServerInfo>*>(target) =
            ServerInfo{info->default_sink_name ? info->default_sink_name : "",
                       info->default_source_name ? info->default_source_name : ""};
    };
    if (!await(lock, pa_context_get_server_info(m_context, answer, &result))) return std::nullopt;
    return result;
}

std::optional<pa_sample_spec> PulseConnection::sourceSpec(Lock& lock, const std::string& name) {
    if (!isReady() || name.empty()) return std::nullopt;
    std::optional<pa_sample_spec> result;
    auto answer = [](pa_context*, const pa_source_info* info, int endOfList, void* target) {
        // The by-name query ends with an end-of-list call. Only a real entry fills the result, so
        // an unknown name leaves it empty.
        if (endOfList || !info) return;
        *static_cast<std::optional<pa_sample_spec>*>(target) = info->sample_spec;
    };
    if (!await(lock, pa_context_get_source_info_by_name(m_context, name.c_str(), answer, &result)))
        return std::nullopt;
    return result;
}

std::string errorText(int error) { return pa_strerror(error); }

void releaseStream(pa_stream*& stream) {
    if (!stream) return;
    // Both callbacks are detached before disconnecting, so the stream's last state change reaches
    // no handler.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

} // namespace tandemo::pulse
