#pragma once
// Real audio for the media tests: tones to write, and an independent decoder
// (plain FFmpeg, not the library under test) to check what came out.

#include "media/AacWriter.h"

#include <QByteArray>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace tandemo::media::testing {

// `seconds` of a sine tone, interleaved, the same in every channel.
std::vector<float> tone(double frequency, int sampleRate, int channels, double seconds, float amplitude);

// Writes `samples` through an AacWriter in uneven slices, as a capture thread
// would, and finishes the file. Fails the test on any error.
void writeFile(const std::filesystem::path& path, PcmFormat input, AacSettings settings,
               const std::vector<float>& samples);

struct Decoded {
    int sampleRate = 0;
    std::vector<float> mono;  // channels averaged; exactly what the decoder gives (ADTS keeps its priming)
};
Decoded decode(const std::filesystem::path& path);

// Root mean square of samples [from, to) seconds.
double rms(const Decoded& audio, double from, double to);
// Amplitude of the `frequency` component over [from, to) seconds (Goertzel).
double toneAmplitude(const Decoded& audio, double frequency, double from, double to);
// Time of the first sample louder than `threshold`, in seconds; -1 if none.
double onset(const Decoded& audio, float threshold);

// An MP4 file with one short video track and no audio.
void writeVideoOnlyMp4(const std::filesystem::path& path);

// Byte offsets at which the ADTS frames of `bytes` begin.
std::vector<std::size_t> adtsFrameOffsets(const QByteArray& bytes);

QByteArray readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const QByteArray& bytes);

} // namespace tandemo::media::testing
