// The reference figure for bench/recogniser_wer.sh: pocketsphinx with its
// Debian en-us model and default settings decoding raw audio directly (mono,
// 16 kHz, signed 16-bit little-endian), each file as one utterance, as the
// model's own tools would. Prints one hypothesis per file and, on standard
// error, the real-time factor.
#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* model = "/usr/share/pocketsphinx/model/en-us";
    const std::string base(model);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (base + "/en-us").c_str(), "-lm",
                                   (base + "/en-us.lm.bin").c_str(), "-dict", (base + "/cmudict-en-us.dict").c_str(),
                                   "-logfn", "/dev/null", nullptr);
    ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
    if (!decoder) {
        std::fprintf(stderr, "recogniser_direct: cannot load the model from %s\n", model);
        return 1;
    }
    double audioSeconds = 0;
    double decodeSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(samples.size() * 2), reinterpret_cast<char*>(samples.data()));
        const auto start = std::chrono::steady_clock::now();
        ps_start_utt(decoder);
        ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder);
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder, &score);
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audioSeconds += double(samples.size()) / 16000;
        std::printf("%s\n", hypothesis ? hypothesis : "");
    }
    std::fprintf(stderr, "rtf %.3f\n", audioSeconds > 0 ? decodeSeconds / audioSeconds : 0.0);
    ps_free(decoder);
    cmd_ln_free_r(config);
    return 0;
}
