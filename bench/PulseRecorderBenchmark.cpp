// Recording the microphone on a real (private) PulseAudio daemon:
//   - the CPU this process spends recording, per minute recorded and as a
//     fraction of one core (getrusage over a real-time capture of a tone,
//     scaled to one minute; the daemon's own CPU is not counted);
//   - the time stop() takes to leave a complete take file;
//   - one poll of the audio process list.
#include "fixtures/PulseAudioFixture.h"
#include "platform/linux/pulse/PulseProcessList.h"
#include "platform/linux/pulse/PulseRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono;
using tandemo::RecordingSettings;
using tandemo::testing::PulseAudioFixture;

PulseAudioFixture* pulse = nullptr;

const RecordingSettings dictationTake{};
const RecordingSettings meetingTrack{.container = RecordingSettings::Container::adts, .sampleRate = 24000};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::unique_ptr<tandemo::AudioRecorder> makeRecorder(const QString& file, const RecordingSettings& settings) {
    tandemo::pulse::PulseRecorderFactory factory;
    auto creation = factory.create(QDir(pulse->scratchDir()).filePath(file), settings);
    return std::move(std::get<std::unique_ptr<tandemo::AudioRecorder>>(creation));
}

// range(0): 0 a dictation take (M4A 16 kHz), 1 a meeting track (ADTS 24 kHz).
void recordingCpu(benchmark::State& state) {
    const auto& settings = state.range(0) == 0 ? dictationTake : meetingTrack;
    constexpr double capturedSeconds = 15.0;
    const QString tone = pulse->toneFile(capturedSeconds + 5.0, 440.0, 0.3);
    for (auto _ : state) {
        pulse->startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput), tone);
        auto recorder = makeRecorder(state.range(0) == 0 ? QStringLiteral("cpu.m4a") : QStringLiteral("cpu.aac"),
                                     settings);
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = steady_clock::now();
        if (!recorder->recordFor(hours(1))) {
            state.SkipWithError("recording did not start");
            return;
        }
        std::this_thread::sleep_for(duration<double>(capturedSeconds));
        recorder->stop();
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = duration<double>(steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        state.counters["cpu_s_per_recorded_min"] = cpu / wall * 60.0;
        state.counters["core_fraction"] = cpu / wall;
    }
}
BENCHMARK(recordingCpu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From stop() to a complete take file, after two seconds of recording.
void stopToCompleteTake(benchmark::State& state) {
    const auto& settings = state.range(0) == 0 ? dictationTake : meetingTrack;
    for (auto _ : state) {
        auto recorder = makeRecorder(state.range(0) == 0 ? QStringLiteral("stop.m4a") : QStringLiteral("stop.aac"),
                                     settings);
        if (!recorder->recordFor(hours(1))) {
            state.SkipWithError("recording did not start");
            return;
        }
        std::this_thread::sleep_for(seconds(2));
        const auto before = steady_clock::now();
        recorder->stop();
        state.SetIterationTime(duration<double>(steady_clock::now() - before).count());
    }
}
BENCHMARK(stopToCompleteTake)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// One poll of the process list with three recording clients, answered from
// what the server's events already said.
void processListPoll(benchmark::State& state) {
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start(QStringLiteral("parecord"), {QStringLiteral("/dev/null")});
    }
    tandemo::pulse::PulseProcessList list;
    list.waitUntilCurrent();
    std::this_thread::sleep_for(milliseconds(500));
    list.sync();
    for (auto _ : state) benchmark::DoNotOptimize(list.processObjects());
    state.counters["objects"] = double(list.processObjects().value.size());
    for (auto& client : clients) {
        client->kill();
        client->waitForFinished();
    }
}
BENCHMARK(processListPoll)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PulseAudioFixture daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "no PulseAudio daemon: %s\n", qPrintable(daemon.error()));
        return 1;
    }
    pulse = &daemon;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
