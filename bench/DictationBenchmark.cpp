// Dictation on the client side, over the fake desktop: from the key going up
// to the request being handed to the service (budget 30 ms), and from the
// service's text arriving to the paste keystroke (budget 10 ms). Both include
// the real file work: reading the take, moving or deleting it.
#include "core/dictation/DictationRig.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using tandemo::testing::DictationRig;

void BM_KeyUpToRequest(benchmark::State& state) {
    DictationRig rig;
    rig.start();
    for (auto _ : state) {
        state.PauseTiming();
        const auto sent = rig.service.uploads.size();
        rig.press();
        rig.advance(500ms);
        state.ResumeTiming();
        rig.release(); // stop the take, read it, look up the session, hand it over
        state.PauseTiming();
        if (rig.service.uploads.size() != sent + 1) state.SkipWithError("no request");
        rig.advance(rig.service.latency + 1s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeyUpToRequest)->Unit(benchmark::kMicrosecond);

void BM_TextToPasteKeystroke(benchmark::State& state) {
    DictationRig rig;
    rig.start();
    for (auto _ : state) {
        state.PauseTiming();
        const int pastes = rig.keySynth.pastes;
        rig.hold(500ms);
        rig.clock.advance(rig.service.latency - 1ms);
        state.ResumeTiming();
        rig.clock.advance(1ms); // the answer arrives: trim, clean up, describe the focus, paste
        state.PauseTiming();
        if (rig.keySynth.pastes != pastes + 1) state.SkipWithError("no paste");
        rig.advance(1s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextToPasteKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
