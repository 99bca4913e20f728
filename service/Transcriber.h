#pragma once

#include "AudioDecoder.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tandemo::service {

struct Transcription {
    enum class Outcome { text, noSpeech, failed };
    Outcome outcome = Outcome::failed;
    std::string text;   // text: the cleaned-up transcription
    std::string reason; // failed: what went wrong

    static Transcription of(std::string text) { return {Outcome::text, std::move(text), {}}; }
    static Transcription noSpeech() { return {Outcome::noSpeech, {}, {}}; }
    static Transcription failure(std::string reason) { return {Outcome::failed, {}, std::move(reason)}; }
};

// Turns a decoded take into text. Implementations are called from several
// request threads at once.
class Transcriber {
public:
    virtual ~Transcriber() = default;
    // False when the backend could not be set up; dictation is then unavailable.
    virtual bool available() const = 0;
    virtual Transcription transcribe(const DecodedAudio& audio) = 0;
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
    Transcription transcribe(const DecodedAudio& audio) override;

private:
    std::mutex mutex_;
    std::deque<QueuedAnswer> queue_;
};

} // namespace tandemo::service
