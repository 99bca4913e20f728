#pragma once

#include "core/discovery/CoreAudio.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace tandemo::MeetingMixer {

// One recorded file and the wall-clock moment its recording began.
struct Track {
    QString path;
    QDateTime startedAt;

    bool operator==(const Track&) const = default;
};

// A track must hold more than this to count.
inline constexpr double minimumSeconds = 0.5;

// Lines the tracks up by their start times (the earliest at 0), sums them to
// one channel and writes `output` as M4A, 24 kHz mono AAC at 48 kbit/s,
// replacing a file there. Tracks that cannot be read, hold no audio or last
// 0.5 s or less are left out; with none left the mix fails with "Nothing was
// recorded" (-1). The output appears complete or not at all. The work runs on
// a thread of its own; the task resumes on the caller's thread. Nothing on
// success, else the failure.
QCoro::Task<std::optional<CoreAudio::Failure>> mix(std::vector<Track> tracks, QString output);

// The usable tracks and their offsets in seconds from the earliest start, in
// the given order; nothing when no track is usable. Reads the files.
struct Placement {
    QString path;
    double offsetSeconds = 0;

    bool operator==(const Placement&) const = default;
};
std::optional<std::vector<Placement>> place(const std::vector<Track>& tracks);

} // namespace tandemo::MeetingMixer
