#pragma once

#include "media/MediaResult.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tandemo::media {

enum class Container {
    // Raw AAC frames with ADTS headers (".aac"). Every frame reaches the disk as
    // soon as it is encoded, so a file cut short by a crash or a kill plays up
    // to its last whole frame.
    adts,
    // MPEG-4 audio (".m4a"). Readable only once finished: the index is written
    // at the end.
    m4a,
};

struct AacSettings {
    Container container = Container::m4a;
    int sampleRate = 16000;  // Hz, of the encoded audio
    int channels = 1;
    int bitRate = 48000;     // bit/s

    friend bool operator==(const AacSettings&, const AacSettings&) = default;
};

// A dictation take: M4A, 16 kHz mono, 48 kbit/s.
inline constexpr AacSettings dictationTakeSettings{Container::m4a, 16000, 1, 48000};
// One track of a meeting recording ("mic.aac"): ADTS, 24 kHz mono, 48 kbit/s.
inline constexpr AacSettings meetingTrackSettings{Container::adts, 24000, 1, 48000};
// The mixed meeting ("meeting.m4a"): M4A, 24 kHz mono, 48 kbit/s.
inline constexpr AacSettings meetingMixSettings{Container::m4a, 24000, 1, 48000};

// The samples handed to `AacWriter::write`: interleaved 32-bit float, nominally
// in -1…1, at this rate and channel count.
struct PcmFormat {
    int sampleRate = 48000;
    int channels = 1;

    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// Encodes a stream of float PCM to an AAC file, converting rate and channels
// on the way (downmixing to mono averages the channels).
//
// Thread-compatible: one writer is used from one thread at a time (a capture
// thread), and different writers are independent.
//
// Lifetime of the file: `open` creates it (a failed `open` leaves no file);
// `finish` completes it. A writer destroyed while still open finishes the file
// too, so an M4A writer never leaves a half-written file behind: either the
// finished file with everything written so far, or, when finishing fails, no
// file at all. `cancel` closes and deletes the file instead.
class AacWriter {
public:
    AacWriter();
    ~AacWriter();
    AacWriter(AacWriter&&) noexcept;
    AacWriter& operator=(AacWriter&&) noexcept;

    // Creates `path` (replacing a file there) for samples in `input`, encoded
    // with `settings`. Fails when the writer is already open, the formats are
    // out of range or the file cannot be created.
    Status open(const std::filesystem::path& path, PcmFormat input, AacSettings settings);

    // Encodes `samples` (whole frames of interleaved samples; a trailing partial
    // frame is refused). Fails when the writer is not open or encoding or
    // writing fails; the writer stays open either way, so a caller may go on
    // writing or finish.
    Status write(std::span<const float> samples);

    // Encodes what is still buffered, writes the file's end and closes it.
    // Afterwards the writer is closed, even when this fails; an M4A file that
    // could not be finished is removed.
    Status finish();

    // Closes the writer without finishing and deletes its file. Does nothing
    // when the writer is not open.
    void cancel();

    bool isOpen() const noexcept;
    // Frames (samples per channel) accepted by `write` since `open`.
    std::int64_t framesWritten() const noexcept;

private:
    struct Encoder;
    std::unique_ptr<Encoder> m_encoder;
};

} // namespace tandemo::media
