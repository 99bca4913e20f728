#pragma once

#include "Transcriber.h"

#include <filesystem>
#include <mutex>

struct ps_decoder_s;

namespace tandemo::service {

// Offline English recognition with pocketsphinx and its general en-us model.
// The model loads once, at construction; one decoder serves every request in
// turn (the decoder is not thread-safe).
class PocketsphinxTranscriber final : public Transcriber {
public:
    // `modelDirectory` holds en-us/, en-us.lm.bin and cmudict-en-us.dict.
    explicit PocketsphinxTranscriber(const std::filesystem::path& modelDirectory);
    ~PocketsphinxTranscriber() override;
    PocketsphinxTranscriber(const PocketsphinxTranscriber&) = delete;
    PocketsphinxTranscriber& operator=(const PocketsphinxTranscriber&) = delete;

    // Why loading failed, when it did.
    const std::string& loadFailure() const { return loadFailure_; }

    bool available() const override { return decoder_ != nullptr; }
    Transcription transcribe(const DecodedAudio& audio) override;

private:
    std::mutex mutex_;
    ps_decoder_s* decoder_ = nullptr;
    std::string loadFailure_;
};

} // namespace tandemo::service
