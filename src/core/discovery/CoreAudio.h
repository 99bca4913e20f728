#pragma once

#include "platform/AudioProcessList.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tandemo {

// Errors of the audio layer and its property codes, shared by the process
// list, the system-audio capture and the mixer.
namespace CoreAudio {

// A failed call into the audio layer. Its text goes into the log.
struct Failure {
    // What was attempted: "read prs#", "size prs#", or the name of a call.
    QString what;
    std::int32_t status = 0;

    // what + " failed (" + status + ")", for example "read prs# failed (-50)".
    QString text() const;
    bool operator==(const Failure&) const = default;
};

// The four characters of a property code, most significant byte first
// ("prs#"), or the decimal code when one of its bytes is not ASCII.
QString fourCC(std::uint32_t code);

} // namespace CoreAudio

// A process that uses audio.
struct AudioProcess {
    // Always greater than 0 in listed values.
    std::int32_t pid = 0;
    // The application identifier of the process; empty when there is none.
    QString bundleID;
    // True while the process captures audio input.
    bool isRunningInput = false;

    bool operator==(const AudioProcess&) const = default;

    // The processes that use audio, in the server's order. Never fails: a list
    // that cannot be read gives the empty list. An object whose process cannot
    // be read, or reads as 0 or less, is left out; an unreadable input flag
    // reads as not running, an unreadable identifier as the empty text.
    static std::vector<AudioProcess> all(const AudioProcessList& list);
    // The audio object of process `pid`; nothing when it has none or the read
    // fails, never unknownAudioObject.
    static std::optional<AudioObjectId> objectID(const AudioProcessList& list, std::int32_t pid);
};

} // namespace tandemo
