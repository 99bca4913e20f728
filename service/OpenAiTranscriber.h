#pragma once

#include "Transcriber.h"

#include <string>

namespace tandemo::service {

// Sends audio to any server speaking the /v1/audio/transcriptions multipart
// API (a whisper.cpp or faster-whisper server, or a hosted one) as 16 kHz
// WAV, asking for verbose_json so the answer's segments give finer timing.
// The key goes only into the Authorization header: never into a reason,
// a log line or the database.
class OpenAiTranscriber final : public Transcriber {
public:
    // `url` is the server's base address ("http://127.0.0.1:8080"), its /v1,
    // or the endpoint itself; `key` may be empty for a local server.
    OpenAiTranscriber(const std::string& url, std::string model, std::string key);

    // Why the address cannot be used, when it cannot.
    const std::string& setupProblem() const { return problem_; }

    bool available() const override { return problem_.empty(); }
    Transcription transcribe(const DecodedAudio& audio, const Cutoff& cutoff) override;

    // The audio as a WAV file (RIFF, PCM, mono, 16 kHz, 16-bit).
    static std::string wav(const DecodedAudio& audio);

private:
    Transcription answer(int status, const std::string& contentType, const std::string& body) const;
    // The server's own words about an error, short and without the key.
    std::string serverSays(const std::string& body) const;

    std::string origin_; // scheme://host:port
    std::string path_;
    std::string model_;
    std::string key_;
    std::string problem_;
};

} // namespace tandemo::service
