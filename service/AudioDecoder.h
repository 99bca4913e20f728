#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
    // Nothing anyone said: no tenth of a second louder than -60 dBFS, or a
    // steady faint noise (its loudest tenth below -40 dBFS and within 12 dB
    // of its quietest). A quiet microphone still counts as sound.
    bool isSilent() const;
};

struct DecodeFailure {
    std::string reason;
};

// Reads an audio file (MPEG-4/AAC, or anything else FFmpeg reads) piece by
// piece as mono 16 kHz, so a long recording never sits in memory whole.
class AudioStream {
public:
    // Opens a file on disk, or bytes held in memory (which must outlive the stream).
    static std::variant<std::unique_ptr<AudioStream>, DecodeFailure> open(const std::filesystem::path& file);
    static std::variant<std::unique_ptr<AudioStream>, DecodeFailure> open(std::string_view bytes);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // The length the container declares; 0 when it declares none.
    double declaredSeconds() const;
    // Appends the next decoded samples to `into` (at least one packet's worth,
    // unless the stream has ended). Answers false once everything has been
    // read, or a failure when the audio turns out damaged.
    std::variant<bool, DecodeFailure> next(std::vector<std::int16_t>& into);

private:
    struct State;
    explicit AudioStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decodes a whole audio file held in memory into one take.
std::variant<DecodedAudio, DecodeFailure> decodeAudio(std::string_view bytes);

} // namespace tandemo::service
