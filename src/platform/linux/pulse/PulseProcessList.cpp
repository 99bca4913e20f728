/*
 * Keeps a live picture of the sound server's clients and their recording and playback streams, and
 * describes them as per-process audio objects. A background connection subscribes to client,
 * source-output and sink-input events and then lists all three kinds. The Cache is filled by
 * libpulse callbacks on the event thread and read by the public methods under the connection's
 * lock. processObjects reports failure until the initial lists have arrived; waitUntilCurrent
 * waits for them, and sync also waits for updates already in flight.
 */
#include "PulseProcessList.h"

#include "platform/linux/ApplicationIds.h"

#include <algorithm>

namespace tandemo::pulse {

namespace {

// The status of a process id the server does not give, or gives as no number.
constexpr std::int32_t missingProperty = PA_ERR_NOENTITY;
constexpr std::int32_t malformedProperty = PA_ERR_INVALID;

QString property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    // A missing list or a missing key gives a null QString, which callers treat like an empty one.
    return value ? QString::fromUtf8(value) : QString();
}

const QString& firstNonEmpty(const QString& preferred, const QString& fallback) {
    return preferred.isEmpty() ? fallback : preferred;
}

AudioRead<std::int32_t> processIdRead(const std::optional<QString>& text) {
    if (!text) return AudioRead<std::int32_t>::failure(missingProperty);
    bool isNumber = false;
    // "4321" gives success(4321); "abc" or "" gives failure(PA_ERR_INVALID).
    const int value = text->toInt(&isNumber);
    return isNumber ? AudioRead<std::int32_t>::success(value) : AudioRead<std::int32_t>::failure(malformedProperty);
}

} // namespace

ProcessProperties ProcessProperties::from(const pa_proplist* properties) {
    ProcessProperties read;
    // processId stays unset when the property is absent or empty, so processIdRead can tell a
    // missing id from a malformed one.
    if (const QString id = property(properties, PA_PROP_APPLICATION_PROCESS_ID); !id.isEmpty()) read.processId = id;
    read.executable = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    read.applicationId = property(properties, PA_PROP_APPLICATION_ID);
    read.flatpakId = property(properties, "pipewire.access.portal.app_id");
    return read;
}

std::vector<AudioObjectInfo> describeProcesses(const std::map<std::uint32_t, ServerClient>& clients,
                                               const std::vector<ServerStream>& streams) {
    std::vector<AudioObjectInfo> objects;
    // Only clients that own at least one stream are described. The client's first stream supplies
    // fallback properties, and the first stream that carries a process id supplies that id.
    for (const auto& [index, client] : clients) {
        std::optional<QString> streamProcessId;
        ProcessProperties streamProperties;
        bool hasStream = false;
        bool runningInput = false;
        for (const ServerStream& stream : streams) {
            if (stream.client != index) continue;
            if (!hasStream) streamProperties = stream.properties;
            hasStream = true;
            if (!streamProcessId) streamProcessId = stream.properties.processId;
            // The client counts as recording when any one of its recording streams is not corked.
            runningInput = runningInput || (stream.input && !stream.corked);
        }
        if (!hasStream) continue;
        const ProcessProperties& own = client.properties;
        // The client's own properties win, field by field. For example, an empty client executable
        // falls back to the stream's executable, while the client's flatpak id is kept.
        const QString applicationId =
            applicationIdFor(firstNonEmpty(own.executable, streamProperties.executable),
                             firstNonEmpty(own.flatpakId, streamProperties.flatpakId),
                             firstNonEmpty(own.applicationId, streamProperties.applicationId));
        objects.push_back({
            .object = index + 1,
            .processId = processIdRead(streamProcessId ? streamProcessId : own.processId),
            .runningInput = AudioRead<std::uint32_t>::success(runningInput ? 1 : 0),
            .applicationId = applicationId.isEmpty() ? std::nullopt : std::optional<QString>(applicationId),
        });
    }
    return objects;
}

// The server's clients and streams as last told; touched only holding the
// connection's lock.
struct PulseProcessList::Cache {
    std::map<std::uint32_t, ServerClient> clients;
    std::map<std::uint32_t, ServerStream> sourceOutputs;
    std::map<std::uint32_t, ServerStream> sinkInputs;
    // listsPending counts the initial lists not yet finished. current turns true when the last of
    // them ends and false on clear().
    int listsPending = 0;
    bool current = false;
    PulseConnection* connection = nullptr;

    void clear() {
        clients.clear();
        sourceOutputs.clear();
        sinkInputs.clear();
        current = false;
    }
    void listDone() {
        if (--listsPending == 0) current = true;
        // Each finished list wakes the waiter so it checks current again.
        connection->wake();
    }

    void storeClient(const pa_client_info& info) { clients[info.index] = {ProcessProperties::from(info.proplist)}; }
    void storeSourceOutput(const pa_source_output_info& info) {
        sourceOutputs[info.index] = {info.client, true, info.corked != 0, ProcessProperties::from(info.proplist)};
    }
    void storeSinkInput(const pa_sink_input_info& info) {
        sinkInputs[info.index] = {info.client, false, info.corked != 0, ProcessProperties::from(info.proplist)};
    }

    // One callback shape per kind of object: a whole list, or one object
    // again after an event.
    template <typename Info, void (Cache::*store)(const Info&), bool isList>
    static void received(pa_context*, const Info* info, int endOfList, void* self) {
        auto* cache = static_cast<Cache*>(self);
        // List queries count an end-of-list call as that list done. A single-object read after an
        // event simply ends, and an object already gone stores nothing.
        if (endOfList == 0 && info) (cache->*store)(*info);
        else if (isList) cache->listDone();
    }

    static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        auto* cache = static_cast<Cache*>(self);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        pa_operation* update = nullptr;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            // A removed object is dropped at once. A new or changed one is read again and stored
            // by the same function the list uses.
            if (removed) cache->clients.erase(index);
            else update = pa_context_get_client_info(context, index, &received<pa_client_info, &Cache::storeClient, false>, cache);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            if (removed) cache->sourceOutputs.erase(index);
            else update = pa_context_get_source_output_info(
                context, index, &received<pa_source_output_info, &Cache::storeSourceOutput, false>, cache);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (removed) cache->sinkInputs.erase(index);
            else update = pa_context_get_sink_input_info(
                context, index, &received<pa_sink_input_info, &Cache::storeSinkInput, false>, cache);
            break;
        default: break;
        }
        // The operation is released right away; its answer still arrives through the callback.
        if (update) pa_operation_unref(update);
    }

    // Subscribes first, then reads everything: an object that changes in
    // between is read again on its event.
    void readAll(pa_context* context) {
        clear();
        // The handler is installed before subscribing, so no event can arrive without one.
        pa_context_set_subscribe_callback(context, &Cache::event, this);
        pa_operation* subscription = pa_context_subscribe(
            context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                PA_SUBSCRIPTION_MASK_SINK_INPUT),
            nullptr, nullptr);
        pa_operation* lists[] = {
            pa_context_get_client_info_list(context, &received<pa_client_info, &Cache::storeClient, true>, this),
            pa_context_get_source_output_info_list(
                context, &received<pa_source_output_info, &Cache::storeSourceOutput, true>, this),
            pa_context_get_sink_input_info_list(context, &received<pa_sink_input_info, &Cache::storeSinkInput, true>,
                                                this),
        };
        if (subscription) pa_operation_unref(subscription);
        // readAll runs from the state callback on the event thread, holding the lock, so
        // listsPending is set before any list callback can run.
        listsPending = 0;
        for (pa_operation* list : lists)
            if (list) {
                // Only requests that were actually sent are counted. If none could be sent,
                // current stays false.
                ++listsPending;
                pa_operation_unref(list);
            }
    }

    std::vector<ServerStream> streams() const {
        std::vector<ServerStream> all;
        // Recording streams come first, so a client with one takes its fallback properties from
        // its first recording stream.
        for (const auto& entry : sourceOutputs) all.push_back(entry.second);
        for (const auto& entry : sinkInputs) all.push_back(entry.second);
        return all;
    }
};

PulseProcessList::PulseProcessList()
    : m_cache(std::make_unique<Cache>()), m_connection(std::make_unique<PulseConnection>()) {
    m_cache->connection = m_connection.get();
    // The callback rebuilds or clears the cache on the event thread whenever the connection's
    // state changes.
    m_connection->onStateChanged = [this](pa_context_state_t state) { stateChanged(this, state); };
    PulseConnection::Lock lock(*m_connection);
    // The constructor does not wait: the lists arrive in the background.
    m_connection->connectInBackground();
}

// Resetting the connection first ends the event thread before the Cache its callbacks write to is
// destroyed.
PulseProcessList::~PulseProcessList() { m_connection.reset(); }

void PulseProcessList::stateChanged(PulseProcessList* self, pa_context_state_t state) {
    // Every time the context becomes ready, reconnects included, the cache is rebuilt from
    // nothing. When the context ends, the cache is emptied, so queries report failure instead of
    // stale data.
    if (state == PA_CONTEXT_READY) self->m_cache->readAll(self->m_connection->context());
    else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->m_cache->clear();
}

void PulseProcessList::reconnectIfGone() const {
    pa_context* context = m_connection->context();
    const bool gone = !context || pa_context_get_state(context) == PA_CONTEXT_FAILED ||
                      pa_context_get_state(context) == PA_CONTEXT_TERMINATED;
    // A failed or ended connection is restarted only when a query notices it, and that query still
    // reports failure.
    if (gone) m_connection->connectInBackground();
}

AudioRead<std::vector<AudioObjectInfo>> PulseProcessList::processObjects() const {
    PulseConnection::Lock lock(*m_connection);
    reconnectIfGone();
    if (!m_cache->current) {
        const int error = m_connection->lastError();
        // Before the first lists arrive there is no error yet, so the result is PA_ERR_BADSTATE.
        return AudioRead<std::vector<AudioObjectInfo>>::failure(error ? error : PA_ERR_BADSTATE);
    }
    return AudioRead<std::vector<AudioObjectInfo>>::success(describeProcesses(m_cache->clients, m_cache->streams()));
}

AudioRead<AudioObjectId> PulseProcessList::processObject(std::int32_t pid) const {
    const auto listing = processObjects();
    if (!listing.succeeded()) return AudioRead<AudioObjectId>::failure(listing.status);
    const auto& objects = listing.value;
    const auto owned = std::find_if(objects.begin(), objects.end(), [pid](const AudioObjectInfo& object) {
        return object.processId.succeeded() && object.processId.value == pid;
    });
    // A pid with no matching object is still a success, carrying unknownAudioObject; only a
    // listing failure is a failure.
    return AudioRead<AudioObjectId>::success(owned == objects.end() ? unknownAudioObject : owned->object);
}

bool PulseProcessList::waitUntilCurrent(std::chrono::milliseconds timeout) const {
    PulseConnection::Lock lock(*m_connection);
    reconnectIfGone();
    // The wait ends early if the reconnect's context fails or ends.
    return m_connection->waitUntil(lock, [this] { return m_cache->current; }, timeout);
}

bool PulseProcessList::sync() const {
    // Two round trips: the first brings every event sent before it, the
    // second the answers to the reads those events asked for.
    PulseConnection::Lock lock(*m_connection);
    // serverInfo serves only as a round trip here; a trip that fails or times out makes sync()
    // return false.
    for (int trip = 0; trip < 2; ++trip)
        if (!m_connection->serverInfo(lock)) return false;
    // After both trips, true only if the initial lists are complete.
    return m_cache->current;
}

} // namespace tandemo::pulse
