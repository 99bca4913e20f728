#pragma once

#include "Transcriber.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

struct ps_decoder_s;

namespace tandemo::service {

// Offline English recognition with pocketsphinx and its general en-us model.
// A decoder is not thread-safe and holds its own copy of the model (about
// 95 MB), so decoders are pooled: the first loads at construction, more are
// made as requests and meeting workers overlap, up to `maxDecoders`.
class PocketsphinxTranscriber final : public Transcriber {
public:
    // `modelDirectory` holds en-us/, en-us.lm.bin and cmudict-en-us.dict.
    PocketsphinxTranscriber(const std::filesystem::path& modelDirectory, int maxDecoders);
    ~PocketsphinxTranscriber() override;
    PocketsphinxTranscriber(const PocketsphinxTranscriber&) = delete;
    PocketsphinxTranscriber& operator=(const PocketsphinxTranscriber&) = delete;

    // Why loading failed, when it did.
    const std::string& loadFailure() const { return loadFailure_; }

    bool available() const override { return loadFailure_.empty(); }
    // The decoder runs through the whole audio once started (about half real
    // time); the cutoff bounds the wait for a free decoder.
    Transcription transcribe(const DecodedAudio& audio, const Cutoff& cutoff) override;

    // The audio as the acoustic model hears best: peaks brought to a common
    // level, and a faint noise floor under it. The model was trained on
    // recordings whose pauses hold room noise; the digital silence of
    // synthetic or gated audio is far outside what it knows.
    static std::vector<std::int16_t> conditioned(const std::vector<std::int16_t>& samples);

private:
    ps_decoder_s* makeDecoder() const;
    ps_decoder_s* acquire(const Cutoff& cutoff);
    void release(ps_decoder_s* decoder);

    std::filesystem::path modelDirectory_;
    int maxDecoders_;
    std::string loadFailure_;
    std::mutex mutex_;
    std::condition_variable_any released_;
    std::vector<ps_decoder_s*> idle_;
    int made_ = 0;
};

} // namespace tandemo::service
