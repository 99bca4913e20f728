#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tandemo::pulse {

// One connection to the sound server with its own event thread (libpulse's
// threaded main loop). Every libpulse call on the context or its streams must
// be made holding the lock (a Lock), except from callbacks, which run on the
// event thread with the lock already held.
class PulseConnection {
public:
    // Answer deadline for each blocking request; a stalled server fails it.
    static constexpr std::chrono::milliseconds defaultTimeout{3000};

    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // Starts the event thread; connects nothing yet.
    explicit PulseConnection(std::string clientName = "Tandemo");
    // Disconnects and ends the event thread. Not from a callback.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to the server of this session (PULSE_SERVER, else the user's
    // runtime folder) without starting one, replacing a previous connection,
    // and waits until the server accepts or refuses. Holding `lock`. 0 when
    // connected, else a libpulse error code (PA_ERR_…).
    int connect(Lock& lock, std::chrono::milliseconds timeout = defaultTimeout);
    // Begins connecting and returns at once; `onStateChanged` tells how it went.
    // Holding the lock. 0, or the error of a connection that could not begin.
    int connectInBackground();
    bool isReady() const;
    // The error of the last failure of the connection, PA_ERR_… (0 when none).
    int lastError() const;
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }

    // Runs on the event thread whenever the connection's state changes
    // (ready, failed, ended). Set it before connecting.
    std::function<void(pa_context_state_t)> onStateChanged;

    // Waits, holding `lock`, until `done` holds, the connection fails or
    // `timeout` passes; whether `done` held. Callbacks that change what `done`
    // reads must call wake().
    bool waitUntil(Lock& lock, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = defaultTimeout);
    // Waits for `operation` to complete (and releases it); whether it did.
    bool await(Lock& lock, pa_operation* operation, std::chrono::milliseconds timeout = defaultTimeout);
    // Wakes waitUntil() to check its condition again. From the event thread.
    void wake();

    // What the server says about itself: the names of its defaults.
    struct ServerInfo {
        std::string defaultSink;
        std::string defaultSource;
    };
    std::optional<ServerInfo> serverInfo(Lock& lock);
    // The sample format of the source `name`; nothing when there is none.
    std::optional<pa_sample_spec> sourceSpec(Lock& lock, const std::string& name);

private:
    static void contextStateChanged(pa_context* context, void* self);
    void releaseContext();

    std::string m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    int m_lastError = 0;
};

// libpulse's words for an error code.
std::string errorText(int error);

// Detaches a stream's callbacks, disconnects it and drops it; nothing when
// there is none. Call with the connection locked.
void releaseStream(pa_stream*& stream);

} // namespace tandemo::pulse
