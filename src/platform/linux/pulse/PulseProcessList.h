#pragma once

#include "platform/AudioProcessList.h"
#include "platform/linux/pulse/PulseConnection.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace tandemo::pulse {

// What the sound server says about a client or a stream, as far as the
// process list reads it.
struct ProcessProperties {
    std::optional<QString> processId;      // "application.process.id"
    QString executable;                    // "application.process.binary"
    QString applicationId;                 // "application.id"
    QString flatpakId;                     // "pipewire.access.portal.app_id"

    static ProcessProperties from(const pa_proplist* properties);
    bool operator==(const ProcessProperties&) const = default;
};

// One client connection of the server.
struct ServerClient {
    ProcessProperties properties;
};

// One record stream (source output) or playback stream (sink input).
struct ServerStream {
    std::uint32_t client = PA_INVALID_INDEX;  // PA_INVALID_INDEX: the server's own stream
    bool input = false;                       // a source output
    bool corked = false;
    ProcessProperties properties;
};

// The audio objects of the port from the server's clients and streams, in
// client order: one per client with at least one stream (streams of no
// client are the server's own and are left out), as AudioProcessList.h
// describes.
std::vector<AudioObjectInfo> describeProcesses(const std::map<std::uint32_t, ServerClient>& clients,
                                               const std::vector<ServerStream>& streams);

// The processes that use audio, kept current from the server's subscription
// events on a connection of its own, so a listing answers from memory at once.
// When the server goes away the listing fails until a new connection (begun
// by the next listing) has read the server's state again.
class PulseProcessList final : public AudioProcessList {
public:
    PulseProcessList();
    ~PulseProcessList() override;

    AudioRead<std::vector<AudioObjectInfo>> processObjects() const override;
    AudioRead<AudioObjectId> processObject(std::int32_t pid) const override;

    // Waits until the server's state has been read after connecting; whether
    // it has. For start-up and tests.
    bool waitUntilCurrent(std::chrono::milliseconds timeout = PulseConnection::defaultTimeout) const;
    // Waits until the server has answered every request sent so far, so the
    // events it sent before are in the listing. For tests.
    bool sync() const;

private:
    struct Cache;
    static void stateChanged(PulseProcessList* self, pa_context_state_t state);
    // Connects again when no connection is up or under way. Holding the lock.
    void reconnectIfGone() const;

    std::unique_ptr<Cache> m_cache;
    std::unique_ptr<PulseConnection> m_connection;
};

} // namespace tandemo::pulse
