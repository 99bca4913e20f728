#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandemo::service {

// A take as the transcribers want it: mono, 16 kHz, signed 16-bit.
struct DecodedAudio {
    static constexpr int sampleRate = 16000;
    std::vector<std::int16_t> samples;

    double durationSeconds() const { return double(samples.size()) / sampleRate; }
    // Quieter than -50 dBFS on average: nothing anyone said.
    bool isSilent() const;
};

struct DecodeFailure {
    std::string reason;
};

// Decodes a whole audio file held in memory (MPEG-4/AAC, or anything else
// FFmpeg reads) and resamples it to mono 16 kHz.
std::variant<DecodedAudio, DecodeFailure> decodeAudio(std::string_view bytes);

} // namespace tandemo::service
