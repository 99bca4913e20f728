// Window titles in a KDE Plasma session, from KWin's window list, against a
// headless KWin with a dozen windows of other applications open (the desktop
// probe's): reading the list at launch (connecting, binding, and the round
// trips that bring every window), one look at a browser's titles as the call
// detector takes on every check, and a title change seen here after the
// window set it.
#include "fixtures/KWinSession.h"
#include "platform/linux/kwin/PlasmaWindows.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using tandemo::kwin::PlasmaWindows;
using tandemo::testing::KWinSession;

// Set by main before any benchmark runs, because connect() dereferences it. browser is the first
// probe window, and BM_TitleChangeSeen feeds new titles to its standard input.
KWinSession* session = nullptr;
QProcess* browser = nullptr;
const QString browserId = QStringLiteral("org.chromium.Chromium");

// Rechecks done between event-loop passes of at most 5 ms each, so anything delivered through Qt
// events can change its answer. Gives up with false after 20 seconds.
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Each call opens a new connection to the session's Wayland display, so every PlasmaWindows below
// starts from scratch.
std::shared_ptr<tandemo::wayland::Connection> connect() {
    return tandemo::wayland::Connection::open(session->waylandDisplay().toLocal8Bit());
}

// Each iteration creates and drops a whole PlasmaWindows on a fresh connection, so the time covers
// connecting, binding and every round trip until windows() is filled.
void BM_ReadKWinsWindowListAtLaunch(benchmark::State& state) {
    for (auto _ : state) {
        auto windows = PlasmaWindows::create(connect());
        if (!windows) return state.SkipWithError("KWin keeps its window list from this program");
        benchmark::DoNotOptimize(windows->windows());
    }
}
BENCHMARK(BM_ReadKWinsWindowListAtLaunch)->Unit(benchmark::kMillisecond);

void BM_TitlesOfABrowsersWindows(benchmark::State& state) {
    // Built once outside the timed loop, so only titlesOf is measured. The windows counter records
    // how many windows the list held.
    auto windows = PlasmaWindows::create(connect());
    if (!windows) return state.SkipWithError("KWin keeps its window list from this program");
    for (auto _ : state) benchmark::DoNotOptimize(windows->titlesOf(browserId));
    state.counters["windows"] = double(windows->windows().size());
}
BENCHMARK(BM_TitlesOfABrowsersWindows)->Unit(benchmark::kMicrosecond);

void BM_TitleChangeSeen(benchmark::State& state) {
    auto windows = PlasmaWindows::create(connect());
    if (!windows) return state.SkipWithError("KWin keeps its window list from this program");
    int call = 0;
    for (auto _ : state) {
        // Numbering each title by iteration keeps waitFor from matching a title set earlier: the
        // third pass sends "Meet - abc-defg-3 — Chromium". The time covers the probe's change,
        // KWin's update and its arrival here.
        const QString title = QStringLiteral("Meet - abc-defg-%1 — Chromium").arg(++call);
        browser->write(title.toUtf8() + '\n');
        if (!waitFor([&] { return windows->titlesOf(browserId).contains(title); }))
            return state.SkipWithError("the title change never arrived");
    }
}
BENCHMARK(BM_TitleChangeSeen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Starts headless KWin without the portal, and lists this executable with the plasma
    // window-management interface under restrictedInterfaces.
    KWinSession kwin({.portal = false,
                      .restrictedInterfaces = {{QCoreApplication::applicationFilePath(),
                                                QStringLiteral("org_kde_plasma_window_management")}}});
    if (!kwin.error().isEmpty()) {
        std::fprintf(stderr, "no KWin: %s\n", qPrintable(kwin.error()));
        return 1;
    }
    session = &kwin;
    const QStringList applications{QStringLiteral("chromium"), QStringLiteral("firefox-esr"),
                                   QStringLiteral("org.kde.konsole"), QStringLiteral("org.kde.dolphin")};
    // Opens twelve probe windows one after another, cycling through the four application ids:
    // index 5 takes 5 % 4 = 1, "firefox-esr". Each window must log "ready" before the next starts,
    // so the whole set exists before any benchmark runs.
    for (int index = 0; index < 12; ++index) {
        const QString name = QStringLiteral("window-%1").arg(index);
        QProcess* window = kwin.start(name, QStringLiteral(TANDEMO_DESKTOP_PROBE),
                                      {QStringLiteral("window"), QStringLiteral("Window %1").arg(index),
                                       applications.at(index % applications.size())});
        if (index == 0) browser = window;
        if (!waitFor([&] { return kwin.logOf(name).contains(QLatin1String("ready")); })) {
            std::fprintf(stderr, "window %d did not open: %s\n", index, qPrintable(kwin.logOf(name)));
            return 1;
        }
    }
    // Benchmark flags are parsed only after the QCoreApplication exists and the windows are open.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
