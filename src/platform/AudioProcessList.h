#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tandemo {

// Names one audio object of the sound server. 0 is never a valid object.
using AudioObjectId = std::uint32_t;
inline constexpr AudioObjectId unknownAudioObject = 0;

// One property read from the sound server: its value, or the server's status
// code when the read failed. Status 0 means success and is never a failure.
template <typename Value>
struct AudioRead {
    std::int32_t status = 0;
    Value value{};

    bool succeeded() const { return status == 0; }
    static AudioRead success(Value value) { return {0, std::move(value)}; }
    static AudioRead failure(std::int32_t status) { return {status, Value{}}; }
};

// What the sound server knows about one audio object. Each field is read on
// its own and may fail on its own; the reader reports what it got and leaves
// every decision (which objects to list, what a failed read means) to the
// caller.
struct AudioObjectInfo {
    AudioObjectId object = unknownAudioObject;
    // The process that owns the object, as the server reports it: any value,
    // also 0 or negative, or the status of a failed read.
    AudioRead<std::int32_t> processId{};
    // Non-zero while the process captures audio input through this object.
    AudioRead<std::uint32_t> runningInput{};
    // The application identifier of the process in the catalogue's form (the
    // keys of the call and browser tables, such as "us.zoom.xos" or
    // "com.google.Chrome"); nothing when the server gives none.
    std::optional<QString> applicationId{};
};

// The processes that use audio, as the sound server sees them. Synchronous
// and stateless from the caller's side; called on the main thread every two
// seconds while call detection is on, so it must answer from what the server
// already told it rather than wait on the server.
//
// PulseAudio (also PipeWire through pipewire-pulse): one object per client
// connection that owns at least one stream; the object id is the client index
// plus one. processId is the client's "application.process.id" (the stream's
// property on PulseAudio, the client's under PipeWire), a failed read when the
// property is missing or not a number (internal streams have none);
// runningInput is 1 when at least one of the client's source outputs is not
// corked, else 0; applicationId maps the client's "application.process.binary",
// flatpak id and "application.id" through tandemo::applicationIdFor
// (platform/linux/ApplicationIds.h).
class AudioProcessList {
public:
    virtual ~AudioProcessList() = default;

    // Every audio object, in the server's order; the status of the failed
    // listing when the server cannot be asked. An empty list is a success.
    virtual AudioRead<std::vector<AudioObjectInfo>> processObjects() const = 0;
    // The object owned by process `pid`: unknownAudioObject when the process
    // has none, or the status of a failed read.
    virtual AudioRead<AudioObjectId> processObject(std::int32_t pid) const = 0;
};

} // namespace tandemo
