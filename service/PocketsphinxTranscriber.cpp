#include "PocketsphinxTranscriber.h"

#include <pocketsphinx.h>

namespace tandemo::service {

PocketsphinxTranscriber::PocketsphinxTranscriber(const std::filesystem::path& modelDirectory) {
    const auto acoustic = modelDirectory / "en-us";
    const auto language = modelDirectory / "en-us.lm.bin";
    const auto dictionary = modelDirectory / "cmudict-en-us.dict";
    for (const auto& part : {acoustic, language, dictionary}) {
        if (!std::filesystem::exists(part)) {
            loadFailure_ = "speech model missing: " + part.string();
            return;
        }
    }
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(),
                                   "-dict", dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) {
        loadFailure_ = "speech model configuration refused";
        return;
    }
    decoder_ = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    if (!decoder_) loadFailure_ = "speech model failed to load from " + modelDirectory.string();
}

PocketsphinxTranscriber::~PocketsphinxTranscriber() {
    if (decoder_) ps_free(decoder_);
}

Transcription PocketsphinxTranscriber::transcribe(const DecodedAudio& audio) {
    if (!decoder_) return Transcription::failure(loadFailure_);
    if (audio.isSilent()) return Transcription::noSpeech();
    std::lock_guard lock(mutex_);
    if (ps_start_utt(decoder_) < 0) return Transcription::failure("the recogniser did not start");
    if (ps_process_raw(decoder_, audio.samples.data(), audio.samples.size(), FALSE, TRUE) < 0) {
        ps_end_utt(decoder_);
        return Transcription::failure("the recogniser rejected the audio");
    }
    if (ps_end_utt(decoder_) < 0) return Transcription::failure("the recogniser did not finish");
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    const std::string text = cleanUpText(hypothesis ? hypothesis : "");
    return text.empty() ? Transcription::noSpeech() : Transcription::of(text);
}

} // namespace tandemo::service
