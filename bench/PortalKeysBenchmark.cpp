// Keys through the desktop portal's remote-desktop keyboard, which takes one
// key at a time (each waits for the answer to the one before): the paste
// chord, and a sentence typed where the clipboard cannot reach. Against the
// stand-in portal (the cost on our side and the bus) and against the real
// xdg-desktop-portal with KDE's backend in headless KWin.
#include "core/foundation/Config.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fixtures/KWinSession.h"
#include "platform/linux/portal/RemoteDesktopKeySynth.h"
#include "portal/FakePortalSession.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using tandemo::portal::RemoteDesktopKeySynth;
using tandemo::PreferenceKey::remoteDesktopRestoreToken;
using tandemo::testing::processEventsUntil;

const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog, twice: 42 times.\n");

bool drained(RemoteDesktopKeySynth& synth) {
    return processEventsUntil([&] { return synth.pendingKeys() == 0; }, QDeadlineTimer(30000));
}

void run(benchmark::State& state, QDBusConnection bus, bool typing) {
    tandemo::fakes::FakePreferences preferences;
    RemoteDesktopKeySynth synth(bus, preferences, remoteDesktopRestoreToken, [] { return QStringList(); });
    synth.start();
    processEventsUntil([&] { return synth.state() != RemoteDesktopKeySynth::State::starting; }, QDeadlineTimer(20000));
    if (synth.state() != RemoteDesktopKeySynth::State::ready) return state.SkipWithError("no keyboard granted");
    for (auto _ : state) {
        if (typing) synth.typeText(sentence);
        else synth.postPaste();
        if (!drained(synth)) return state.SkipWithError("keys stuck");
    }
    state.counters["keys"] = typing ? 2.0 * double(sentence.size()) : 4.0;
}

void BM_PasteChordThroughStandInPortal(benchmark::State& state) {
    tandemo::testing::FakePortalSession portal;
    run(state, portal.application(), false);
}
BENCHMARK(BM_PasteChordThroughStandInPortal)->Unit(benchmark::kMillisecond);

void BM_SentenceThroughStandInPortal(benchmark::State& state) {
    tandemo::testing::FakePortalSession portal;
    run(state, portal.application(), true);
}
BENCHMARK(BM_SentenceThroughStandInPortal)->Unit(benchmark::kMillisecond);

tandemo::testing::KWinSession& kde() {
    static tandemo::testing::KWinSession session({.portal = true, .restrictedInterfaces = {}});
    return session;
}

void BM_PasteChordThroughKdePortal(benchmark::State& state) {
    if (!kde().error().isEmpty()) return state.SkipWithError(kde().error().toStdString().c_str());
    run(state, kde().bus().connect(QStringLiteral("bench-paste")), false);
}
BENCHMARK(BM_PasteChordThroughKdePortal)->Unit(benchmark::kMillisecond);

void BM_SentenceThroughKdePortal(benchmark::State& state) {
    if (!kde().error().isEmpty()) return state.SkipWithError(kde().error().toStdString().c_str());
    run(state, kde().bus().connect(QStringLiteral("bench-sentence")), true);
}
BENCHMARK(BM_SentenceThroughKdePortal)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
