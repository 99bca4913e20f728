/*
 * Runs offline speech recognition over a pool of pocketsphinx decoders guarded by one mutex. The
 * constructor checks the three model parts and loads one decoder at once, so a broken model shows
 * up in loadFailure_ before any request arrives. transcribe takes a decoder with acquire, which
 * reuses an idle one, makes a new one while made_ is below maxDecoders_, or waits on released_
 * until the cutoff. It then feeds the conditioned audio as one utterance and hands the decoder
 * back with release. conditioned is static and has no shared state.
 */
#include "PocketsphinxTranscriber.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cstdlib>

namespace tandemo::service {
namespace {

constexpr double peakTarget = 0.7 * 32767; // about -3 dBFS
constexpr double maxGain = 31.6;           // +30 dB: a quiet microphone, not a hiss made into speech
constexpr int noiseAmplitude = 256;        // triangular noise of about -50 dBFS RMS

} // namespace

// A maxDecoders of zero or less is raised to 1, so the pool always has room for the decoder made
// below.
PocketsphinxTranscriber::PocketsphinxTranscriber(const std::filesystem::path& modelDirectory, int maxDecoders)
    : modelDirectory_(modelDirectory), maxDecoders_(std::max(1, maxDecoders)) {
    for (const auto& part : {modelDirectory / "en-us", modelDirectory / "en-us.lm.bin", modelDirectory / "cmudict-en-us.dict"}) {
        if (!std::filesystem::exists(part)) {
            loadFailure_ = "speech model missing: " + part.string();
            return;
        }
    }
    ps_decoder_s* first = makeDecoder();
    if (!first) {
        loadFailure_ = "speech model failed to load from " + modelDirectory.string();
        return;
    }
    // The first decoder starts the pool idle and already counted in made_, so the first request
    // does not pay the load time.
    idle_.push_back(first);
    made_ = 1;
}

PocketsphinxTranscriber::~PocketsphinxTranscriber() {
    for (auto* decoder : idle_) ps_free(decoder);
}

ps_decoder_s* PocketsphinxTranscriber::makeDecoder() const {
    const auto acoustic = modelDirectory_ / "en-us";
    const auto language = modelDirectory_ / "en-us.lm.bin";
    const auto dictionary = modelDirectory_ / "cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(),
                                   "-dict", dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) return nullptr;
    ps_decoder_s* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    return decoder;
}

// Returns nullptr in two cases: a new decoder failed to load, or the wait ended by deadline or
// stop with no decoder idle.
ps_decoder_s* PocketsphinxTranscriber::acquire(const Cutoff& cutoff) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!idle_.empty()) {
            auto* decoder = idle_.back();
            idle_.pop_back();
            return decoder;
        }
        // made_ is raised before the lock is dropped for the slow load, so callers racing here
        // cannot make more than maxDecoders_ together. A failed load gives its slot back.
        if (made_ < maxDecoders_) {
            ++made_;
            lock.unlock();
            auto* decoder = makeDecoder();
            lock.lock();
            if (!decoder) --made_;
            return decoder;
        }
        auto stop = cutoff.stop;
        // With a stop token, wait_until answers false when the deadline passes or a stop is
        // requested while idle_ is still empty.
        if (!released_.wait_until(lock, stop, cutoff.deadline, [this] { return !idle_.empty(); })) return nullptr;
    }
}

void PocketsphinxTranscriber::release(ps_decoder_s* decoder) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(decoder);
    }
    released_.notify_one();
}

// Worked gain: a peak of 8000 gives 22936.9 / 8000 ≈ 2.87. A peak of 100 would give 229 but is
// capped at 31.6. A full-scale peak of 32768 gives 0.7. peak starts at 1, so all-zero audio never
// divides by zero.
std::vector<std::int16_t> PocketsphinxTranscriber::conditioned(const std::vector<std::int16_t>& samples) {
    int peak = 1;
    for (const auto sample : samples) peak = std::max(peak, std::abs(int(sample)));
    const double gain = std::min(maxGain, peakTarget / peak);
    // The same audio always gets the same noise, so a take transcribes the same way twice.
    std::uint32_t seed = 0x2545f491;
    // A fixed-seed linear congruential generator. Its upper 16 bits taken modulo noiseAmplitude +
    // 1 give a value from 0 to 256.
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 16) % (noiseAmplitude + 1);
    };
    std::vector<std::int16_t> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double noise = uniform() - uniform(); // triangular: -amplitude…amplitude
        result[i] = std::int16_t(std::clamp(samples[i] * gain + noise, -32768.0, 32767.0));
    }
    return result;
}

Transcription PocketsphinxTranscriber::transcribe(const DecodedAudio& audio, const Cutoff& cutoff) {
    if (!available()) return Transcription::unavailable(loadFailure_);
    if (audio.isSilent()) return Transcription::noSpeech();
    ps_decoder_s* decoder = acquire(cutoff);
    if (!decoder) {
        // acquire answers nullptr both for a timeout and for a failed load, and only the passed
        // cutoff tells the two apart.
        if (cutoff.passed()) return Transcription::busy("every speech decoder stayed in use");
        return Transcription::failure("another speech decoder failed to load");
    }
    const auto samples = conditioned(audio.samples);
    // The whole audio in one call: the model then normalises the features
    // over the whole utterance, which recognises far better than piecemeal.
    Transcription result;
    // Every branch below falls through to release, so a decoder goes back to the pool even when
    // recognition fails.
    if (ps_start_utt(decoder) < 0) {
        result = Transcription::failure("the recogniser did not start");
    } else if (ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE) < 0) {
        // The utterance is ended even after the audio is rejected, so the decoder returns to the
        // pool outside an utterance.
        ps_end_utt(decoder);
        result = Transcription::failure("the recogniser rejected the audio");
    } else if (ps_end_utt(decoder) < 0) {
        result = Transcription::failure("the recogniser did not finish");
    } else {
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder, &score);
        // A null hypothesis, or one that cleans up to nothing, is reported as no speech rather
        // than as empty text.
        const std::string text = cleanUpText(hypothesis ? hypothesis : "");
        result = text.empty() ? Transcription::noSpeech() : Transcription::of(text);
    }
    release(decoder);
    return result;
}

} // namespace tandemo::service
