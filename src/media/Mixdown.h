#pragma once

#include "media/MediaResult.h"

#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tandemo::media {

// One recorded file placed on the mix's timeline.
struct MixTrack {
    std::filesystem::path path;
    double offsetSeconds = 0;  // where the track's first sample lands in the mix; 0 or more

    friend bool operator==(const MixTrack&, const MixTrack&) = default;
};

struct MixSummary {
    std::int64_t samples = 0;  // length of the mix, in samples at `sampleRate`
    int sampleRate = 0;

    double durationSeconds() const { return sampleRate > 0 ? double(samples) / sampleRate : 0.0; }
};

using MixResult = Result<MixSummary>;

// The mix is mono at this rate, encoded as `meetingMixSettings` (AacWriter.h).
inline constexpr int mixSampleRate = 24000;

// Mixes `tracks` into one mono M4A file at `output` (24 kHz, AAC 48 kbit/s).
//
// Each track is decoded, its channels averaged to one, resampled to 24 kHz and
// placed at its offset; the tracks are added and the sum soft-limited so that
// loud overlaps bend instead of clipping. Before its offset and after its end a
// track is silent, so the mix lasts until the end of the track that ends last.
// ADTS tracks lose their 1024 priming samples (Probe.h), so a track's first
// recorded sample lands exactly at its offset whatever its container.
//
// Streams in small chunks: memory stays the same whatever the length. A frame
// that does not decode (the cut-off end of a track whose recorder was killed)
// is skipped; a track none of whose frames decode fails the mix.
//
// The output appears complete or not at all: the mix is written under a
// temporary name beside `output`, flushed to the disk and renamed over it.
// On failure an existing file at `output` is left as it was.
//
// Errors: "Nothing was recorded" (-1) when `tracks` is empty or holds no
// samples at all; otherwise what was attempted on which file, with FFmpeg's
// status.
//
// Blocks until done: encodes on the calling thread while a helper thread
// ("Tandemo.mix.in") decodes and adds the tracks.
MixResult mixdown(const std::vector<MixTrack>& tracks, const std::filesystem::path& output);

// `mixdown` on a worker thread of its own ("Tandemo.mix"); the task resumes on
// the awaiting thread's event loop once the mix is done.
QCoro::Task<MixResult> mixdownInBackground(std::vector<MixTrack> tracks, std::filesystem::path output);

} // namespace tandemo::media
