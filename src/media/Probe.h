#pragma once

#include "media/MediaResult.h"

#include <cstdint>
#include <filesystem>

namespace tandemo::media {

struct AudioInfo {
    int audioTrackCount = 0;   // audio streams in the file; the rest describes the first (best) one
    int sampleRate = 0;        // Hz; 0 without an audio track
    int channels = 0;
    std::int64_t samples = 0;  // per channel, without the encoder's priming

    double durationSeconds() const { return sampleRate > 0 ? double(samples) / sampleRate : 0.0; }

    friend bool operator==(const AudioInfo&, const AudioInfo&) = default;
};

// The audio tracks of `path` and the exact length of the first one. A file
// without audio is not an error: it has `audioTrackCount` 0 and length 0.
//
// The length is counted, never estimated from the bit rate:
// - ADTS (".aac"): the frames in the file, 1024 samples each, less the first
//   1024 samples, which are the encoder's priming (silence ahead of the audio;
//   the mixer drops them too). A file cut short counts its whole frames only.
//   The result is at most one frame (1024 samples) longer than what was
//   written: the last frame is padded.
// - MP4/M4A: the track's duration from the container, whose edit list already
//   leaves out the priming and the padding: exactly what was written.
// - Other containers: the container's stream duration, else decoded samples.
//
// Fails when the file cannot be opened or is not a media file we read.
Result<AudioInfo> probe(const std::filesystem::path& path);

} // namespace tandemo::media
