// The meeting mixdown, two ways:
//   bench_mix                       Google Benchmark: two one-minute tracks
//                                   made on the spot, mixed repeatedly.
//   bench_mix mix OUT TRACK OFFSET [TRACK OFFSET…]
//                                   one mix of the given files, for
//                                   mix_vs_ffmpeg.sh to time against ffmpeg.
#include "media/AacWriter.h"
#include "media/Mixdown.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace tandemo::media;

int mixFromCommandLine(int argc, char** argv) {
    if (argc < 5 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: %s mix OUT TRACK OFFSET [TRACK OFFSET...]\n", argv[0]);
        return 2;
    }
    std::vector<MixTrack> tracks;
    for (int i = 3; i + 1 < argc; i += 2) tracks.push_back({argv[i], std::strtod(argv[i + 1], nullptr)});
    const MixResult mixed = mixdown(tracks, argv[2]);
    if (!mixed) {
        std::fprintf(stderr, "%s\n", mixed.error().text().c_str());
        return 1;
    }
    std::printf("mixed %.3f s\n", mixed.value().durationSeconds());
    return 0;
}

// A meeting track as the recorder writes it: a gliding tone, loud enough to
// keep the encoder busy.
void writeTrack(const std::filesystem::path& path, double seconds, double frequency) {
    // Mono at 24000 Hz, written in 2400-sample chunks of 0.1 s, so 60 s is 1,440,000 samples in
    // 600 chunks. The last chunk is always whole, so a length that is not a multiple of 0.1 s
    // rounds up. Any writer failure aborts, since no benchmark can run without the file.
    AacWriter writer;
    if (!writer.open(path, {24000, 1}, meetingTrackSettings)) std::abort();
    std::vector<float> chunk(2400);
    const auto total = static_cast<long long>(seconds * 24000);
    for (long long done = 0; done < total; done += static_cast<long long>(chunk.size())) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const double t = double(done + static_cast<long long>(i)) / 24000;
            // Amplitude 0.3. The 1 + 0.1·sin(t) factor scales the phase term between 0.9 and 1.1
            // times its nominal value, which makes the tone glide.
            chunk[i] = float(0.3 * std::sin(2 * std::numbers::pi * frequency * t * (1 + 0.1 * std::sin(t))));
        }
        if (!writer.write(chunk)) std::abort();
    }
    if (!writer.finish()) std::abort();
}

void BM_MixTwoOneMinuteTracks(benchmark::State& state) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    writeTrack(root / "mic.aac", 60, 220);
    writeTrack(root / "system.aac", 60, 330);
    // The two tracks are made once. Each iteration remixes them into the same output file, with
    // the second track starting 1.25 s in.
    const std::vector<MixTrack> tracks{{root / "mic.aac", 0}, {root / "system.aac", 1.25}};
    std::int64_t samples = 0;
    for (auto _ : state) {
        const MixResult mixed = mixdown(tracks, root / "meeting.m4a");
        if (!mixed) state.SkipWithError(mixed.error().text().c_str());
        else samples += mixed.value().samples;
    }
    state.SetItemsProcessed(samples);
    // kIsRate divides by elapsed wall time (UseRealTime), so this reads as seconds of audio mixed
    // per second: 120 s mixed in 1 s reports 120.
    state.counters["x_realtime"] =
        benchmark::Counter(double(samples) / mixSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixTwoOneMinuteTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The mix mode is checked before benchmark::Initialize, so its arguments never reach the
    // benchmark flag parser.
    if (argc > 1 && std::strcmp(argv[1], "mix") == 0) return mixFromCommandLine(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
