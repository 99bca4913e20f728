#pragma once

#include "AudioDecoder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandemo::service {

// A stretch of recognised text, in seconds from the start of the audio given.
struct TimedText {
    double start = 0;
    double end = 0;
    std::string text;
};

struct Transcription {
    // busy: the recogniser is overloaded for now; unavailable: it cannot be
    // used at all (not set up, unreachable, refusing our key); failed: this
    // audio went wrong (including a recogniser that did not answer in time).
    enum class Outcome { text, noSpeech, failed, busy, unavailable };
    Outcome outcome = Outcome::failed;
    std::string text;   // text: the cleaned-up transcription
    std::string reason; // otherwise: what went wrong, for the log and the meeting page
    // text: finer timing when the recogniser offers it; empty when the whole
    // audio is one stretch.
    std::vector<TimedText> segments;

    static Transcription of(std::string text, std::vector<TimedText> segments = {}) {
        return {Outcome::text, std::move(text), {}, std::move(segments)};
    }
    static Transcription noSpeech() { return {Outcome::noSpeech, {}, {}, {}}; }
    static Transcription failure(std::string reason) { return {Outcome::failed, {}, std::move(reason), {}}; }
    static Transcription busy(std::string reason) { return {Outcome::busy, {}, std::move(reason), {}}; }
    static Transcription unavailable(std::string reason) { return {Outcome::unavailable, {}, std::move(reason), {}}; }
};

// When a transcription must give up: at its deadline, or as soon as the
// service is stopping (a stop token that can never stop for requests, which
// are finished in flight).
struct Cutoff {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline;
    std::stop_token stop;

    // A deadline `seconds` from now.
    static Cutoff in(double seconds, std::stop_token stop = {});
    bool passed() const { return stop.stop_requested() || Clock::now() >= deadline; }
};

// Turns a decoded take into text. Implementations are called from several
// threads at once (requests and meeting workers), and answer by the cutoff.
class Transcriber {
public:
    virtual ~Transcriber() = default;
    // False when the backend could not be set up; dictation is then unavailable.
    virtual bool available() const = 0;
    virtual Transcription transcribe(const DecodedAudio& audio, const Cutoff& cutoff) = 0;
};

// Recogniser output in the shape users expect: first letter capitalised, a
// full stop at the end, single spaces. Empty when there are no words.
std::string cleanUpText(const std::string& words);

// Deterministic answers for tests: the next queued answer if there is one,
// else a fixed text for audio with sound in it and no speech for silence.
class TestTranscriber final : public Transcriber {
public:
    static constexpr const char* fixedText = "This is a test transcription.";

    struct QueuedAnswer {
        Transcription transcription;
        std::chrono::milliseconds delay{0}; // how long the transcription takes
    };

    void enqueue(QueuedAnswer answer);
    void clear();

    bool available() const override { return true; }
    // A delay past the cutoff behaves like a recogniser that hangs: the
    // answer is a failure at the cutoff.
    Transcription transcribe(const DecodedAudio& audio, const Cutoff& cutoff) override;

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<QueuedAnswer> queue_;
};

} // namespace tandemo::service
