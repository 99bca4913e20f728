// Tandemo's footprint on a desktop it runs on all day: signed in, setup
// dismissed, meeting detection on, no call, the main window closed. It runs
// the real application on a private desktop (Xvfb, openbox, trayer as the
// tray, D-Bus with AT-SPI, PulseAudio) against the service in test mode, and
// reads /proc at four moments, once the main window has been closed past the
// release delay of its web engine each time:
//   1. after launch and sign-in, also watching CPU use and wakeups for a while;
//   2. after opening the window from the tray and closing it again (timing
//      how long the page takes to show, from the click on "Open Tandemo",
//      made at once and a person's moment after the menu opened);
//   3. after a dictation;
//   4. after a short meeting, recorded and sent with the window closed.
// Each time it lists every process the application started with its
// resident (Rss), proportional (Pss) and anonymous memory; the budget is on
// the sum of Pss.
//
// Usage: bench_idle_app [--settle SECONDS] [--window SECONDS] [--release-delay SECONDS]
//                       [--shows N] [--dwell MS] [--app PATH]
// --app measures another build of the application (one that never lets its
// engine go waits out the delay all the same). The exit status is non-zero
// only when something could not be measured.
#include "AppUnderTest.h"
#include "DesktopWindows.h"
#include "ProcessTree.h"
#include "ProcessUsage.h"
#include "Tray.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <variant>

namespace {

using namespace tandemo;
using bench::MemoryUse;
using bench::ProcessUsage;
using bench::ThreadUsage;

constexpr double cpuBudgetPercent = 0.5;
constexpr double footprintBudgetMB = 80;
constexpr double firstShowBudgetMs = 1000;
// The quickest a person finds "Open Tandemo" in the menu that just opened
// under the pointer and clicks it.
constexpr int personsQuickestDwellMs = 500;
// A thread woken this often is polling rather than waiting for something.
constexpr double busyLoopWakeupsPerSecond = 100;
const QByteArray setupWindowTitle = "Set Up Tandemo";
const QByteArray mainWindowTitle = "Tandemo";
const QString released = QStringLiteral("web view: released");
const QString pageLoaded = QStringLiteral("web view: page loaded");

// Set by the first Ctrl-C or SIGTERM: the measurement ends early and stops
// everything it started; a second one ends the program at once.
volatile std::sig_atomic_t interrupted = 0;

void interrupt(int signal) {
    interrupted = 1;
    std::signal(signal, SIG_DFL);
}

// Runs this process's event loop (which reads the application's output) for
// `milliseconds` or until interrupted, calling `everySecond` once a second.
void runFor(int milliseconds, const std::function<void()>& everySecond = {}) {
    QEventLoop loop;
    QTimer ticks;
    if (everySecond) QObject::connect(&ticks, &QTimer::timeout, everySecond);
    ticks.start(1000);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&loop] {
        if (interrupted) loop.quit();
    });
    watch.start(200);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// What one thread did between two readings of its process.
struct ThreadActivity {
    QString name;
    int threads = 1;
    qint64 runNanoseconds = 0;
    qint64 wakeups = 0;
    qint64 preemptions = 0;
};

// Per thread, between the two readings; a thread that began in between counts
// from zero, one that ended is left out. The main thread is called so.
std::vector<ThreadActivity> threadActivity(const ProcessUsage& before, const ProcessUsage& after) {
    std::vector<ThreadActivity> activity;
    for (const auto& [tid, thread] : after.threads) {
        const auto earlier = before.threads.find(tid);
        const ThreadUsage start = earlier != before.threads.end() ? earlier->second : ThreadUsage{};
        activity.push_back({tid == after.pid ? QStringLiteral("(main thread)") : thread.name, 1,
                            thread.runNanoseconds - start.runNanoseconds,
                            thread.voluntarySwitches - start.voluntarySwitches,
                            thread.involuntarySwitches - start.involuntarySwitches});
    }
    return activity;
}

// The same, summed over the threads of each name, busiest first.
std::vector<ThreadActivity> byName(const std::vector<ThreadActivity>& threads) {
    std::map<QString, ThreadActivity> groups;
    for (const ThreadActivity& thread : threads) {
        auto [entry, added] = groups.try_emplace(thread.name, thread);
        if (added) continue;
        entry->second.threads += 1;
        entry->second.runNanoseconds += thread.runNanoseconds;
        entry->second.wakeups += thread.wakeups;
        entry->second.preemptions += thread.preemptions;
    }
    std::vector<ThreadActivity> sorted;
    for (const auto& [name, group] : groups) sorted.push_back(group);
    std::sort(sorted.begin(), sorted.end(), [](const ThreadActivity& a, const ThreadActivity& b) {
        return std::tie(a.runNanoseconds, a.wakeups) > std::tie(b.runNanoseconds, b.wakeups);
    });
    return sorted;
}

double megabytes(qint64 kibibytes) { return double(kibibytes) * 1024 / 1e6; }

double percentOfCore(qint64 nanoseconds, double seconds) { return double(nanoseconds) / (seconds * 1e9) * 100; }

// How busy one process was between two readings.
struct Activity {
    double cpuPercent = 0;       // of one core, every thread, ended ones included
    double wakeupsPerSecond = 0; // threads alive at the end
    std::vector<ThreadActivity> threads;
    ThreadActivity mostWoken;
    // CPU of threads that ended before the second reading, which /proc keeps
    // only in the process's total: thread pools shrinking, short-lived helpers.
    double endedThreadsCpuPercent = 0;
};

Activity activityBetween(const ProcessUsage& before, const ProcessUsage& after, double seconds) {
    Activity activity;
    activity.threads = threadActivity(before, after);
    activity.cpuPercent = percentOfCore(after.cpuNanoseconds - before.cpuNanoseconds, seconds);
    qint64 wakeups = 0;
    qint64 liveNanoseconds = 0;
    for (const ThreadActivity& thread : activity.threads) {
        wakeups += thread.wakeups;
        liveNanoseconds += thread.runNanoseconds;
        if (thread.wakeups > activity.mostWoken.wakeups) activity.mostWoken = thread;
    }
    activity.wakeupsPerSecond = double(wakeups) / seconds;
    activity.endedThreadsCpuPercent = std::max(0.0, activity.cpuPercent - percentOfCore(liveNanoseconds, seconds));
    return activity;
}

const char* verdict(bool within) { return within ? "within" : "OVER"; }

// How busy the application's processes were over a window at rest.
struct RestMeasurement {
    double seconds = 0;
    QString loadBefore;
    QString loadAfter;
    double machineBusyPercent = 0; // of all cores together
    std::vector<std::pair<ProcessUsage, ProcessUsage>> processes; // before, after; the app first
    QStringList logLines;                                         // written during the window
};

void report(const RestMeasurement& m) {
    const ProcessUsage& app = m.processes.front().second;
    const Activity activity = activityBetween(m.processes.front().first, app, m.seconds);
    const double mostWokenPerSecond = double(activity.mostWoken.wakeups) / m.seconds;

    std::printf("\nat rest for %.1f s; load average %s before, %s after; machine %.1f %% busy (all cores)\n",
                m.seconds, qPrintable(m.loadBefore), qPrintable(m.loadAfter), m.machineBusyPercent);
    const QByteArray heading = "app process, pid " + QByteArray::number(app.pid);
    const QByteArray mostWoken = "most woken thread: " + activity.mostWoken.name.toUtf8();
    std::printf("%-50s %14s %12s\n", heading.constData(), "measured", "budget");
    std::printf("%-50s %12.3f %% %12s  %s\n", "CPU, % of one core over the window", activity.cpuPercent, "< 0.5 %",
                verdict(activity.cpuPercent < cpuBudgetPercent));
    std::printf("%-50s %11.1f /s %10.0f /s  %s\n", mostWoken.constData(), mostWokenPerSecond,
                busyLoopWakeupsPerSecond, verdict(mostWokenPerSecond < busyLoopWakeupsPerSecond));
    std::printf("%-50s %11.1f /s\n", "wakeups, all threads (voluntary switches)", activity.wakeupsPerSecond);
    std::printf("%-50s %11.1f MB\n", "peak resident memory since start-up (VmHWM)", megabytes(app.peakResidentKiB));
    std::printf("(CPU is counted in %.3f %% steps over this window; a thread woken %.0f times a second or\n"
                " more counts as a busy loop)\n",
                percentOfCore(1'000'000'000 / sysconf(_SC_CLK_TCK), m.seconds), busyLoopWakeupsPerSecond);

    std::printf("\napp threads, by name (%zu threads at the end)\n", app.threads.size());
    std::printf("  %-24s %7s %12s %12s %13s\n", "thread", "count", "% of a core", "wakeups/s", "preempted/s");
    for (const ThreadActivity& group : byName(activity.threads)) {
        if (group.runNanoseconds == 0 && group.wakeups == 0) continue;
        std::printf("  %-24s %7d %12.3f %12.2f %13.2f\n", qPrintable(group.name), group.threads,
                    percentOfCore(group.runNanoseconds, m.seconds), double(group.wakeups) / m.seconds,
                    double(group.preemptions) / m.seconds);
    }
    std::printf("  %-24s %7s %12.3f\n", "(threads that ended)", "", activity.endedThreadsCpuPercent);

    if (m.processes.size() > 1) {
        std::printf("\nother processes of the application\n");
        std::printf("  %-8s %-16s %12s %12s\n", "pid", "role", "% of a core", "wakeups/s");
        for (auto it = m.processes.begin() + 1; it != m.processes.end(); ++it) {
            const Activity child = activityBetween(it->first, it->second, m.seconds);
            std::printf("  %-8d %-16s %12.3f %12.2f\n", it->second.pid, qPrintable(it->second.role), child.cpuPercent,
                        child.wakeupsPerSecond);
        }
    }

    std::printf("\napp log lines written during the window: %lld\n", static_cast<long long>(m.logLines.size()));
    for (const QString& line : m.logLines.mid(0, 10)) std::printf("  %s\n", qPrintable(line));
}

// Watches the application's processes at rest for `seconds`.
std::variant<RestMeasurement, QString> watchAtRest(pid_t pid, const testing::AppUnderTest& app, int seconds) {
    RestMeasurement m;
    std::vector<ProcessUsage> before;
    for (pid_t process : [&] {
             std::vector<pid_t> tree{pid};
             for (pid_t child : testing::descendantsOf(pid)) tree.push_back(child);
             return tree;
         }())
        if (auto usage = bench::readProcessUsage(process, true)) before.push_back(*usage);
    if (before.empty() || before.front().pid != pid) return QStringLiteral("the application ended while settling");
    const qsizetype logBefore = app.logText().size();
    const bench::MachineUsage machineBefore = bench::readMachineUsage();
    m.loadBefore = bench::loadAverages();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    if (interrupted) return QStringLiteral("interrupted");

    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    const bench::MachineUsage machineAfter = bench::readMachineUsage();
    m.loadAfter = bench::loadAverages();
    m.machineBusyPercent = double(machineAfter.busyTicks - machineBefore.busyTicks) /
                           double(std::max<qint64>(1, machineAfter.totalTicks - machineBefore.totalTicks)) * 100;
    for (const ProcessUsage& earlier : before)
        if (auto after = bench::readProcessUsage(earlier.pid, true)) m.processes.emplace_back(earlier, *after);
    if (m.processes.empty() || m.processes.front().first.pid != pid)
        return QStringLiteral("the application ended during the window");
    m.logLines = app.logText().mid(logBefore).split(u'\n', Qt::SkipEmptyParts);
    return m;
}

// The libraries whose share of the app process is worth naming: the web
// engine's, the OpenGL stack's (a software one on a desktop without a GPU)
// and Qt Quick's; "heap" for the anonymous memory.
QString libraryGroup(const QString& path) {
    if (path.contains(QLatin1String("libQt6WebEngine"))) return QStringLiteral("Qt WebEngine libraries");
    if (path.contains(QLatin1String("/dri/")) || path.contains(QLatin1String("libLLVM")) ||
        path.contains(QLatin1String("libGL")) || path.contains(QLatin1String("libgallium")) ||
        path.contains(QLatin1String("libEGL")) || path.contains(QLatin1String("libglapi")))
        return QStringLiteral("OpenGL stack");
    if (path.contains(QLatin1String("libQt6Quick")) || path.contains(QLatin1String("libQt6Qml")))
        return QStringLiteral("Qt Quick and QML libraries");
    if (path.isEmpty() || path.startsWith(u'[')) return QStringLiteral("heap, stacks, anonymous");
    return {};
}

// The memory of every process of the application at one moment.
struct Footprint {
    struct Process {
        pid_t pid = 0;
        QString role;
        MemoryUse memory;
    };
    std::vector<Process> processes; // the app first
    std::map<QString, MemoryUse> appLibraries;
    qint64 totalProportionalKiB = 0;
    std::optional<qint64> residentOnceKiB;
};

Footprint footprintOf(pid_t pid) {
    Footprint footprint;
    std::vector<pid_t> tree{pid};
    for (pid_t child : testing::descendantsOf(pid)) tree.push_back(child);
    for (pid_t process : tree) {
        const auto memory = bench::readMemoryUse(process);
        if (!memory) continue;
        footprint.processes.push_back({process, process == pid ? QStringLiteral("tandemo") : testing::roleOf(process),
                                       *memory});
        footprint.totalProportionalKiB += memory->proportionalKiB;
    }
    footprint.appLibraries = bench::memoryByFile(pid, libraryGroup);
    footprint.residentOnceKiB = bench::residentOnceKiB(tree);
    return footprint;
}

void report(const QString& title, const Footprint& footprint) {
    std::printf("\n%s\n", qPrintable(title));
    std::printf("  %-8s %-20s %10s %10s %10s\n", "pid", "process", "Rss MB", "Pss MB", "anon MB");
    for (const Footprint::Process& process : footprint.processes)
        std::printf("  %-8d %-20s %10.1f %10.1f %10.1f\n", process.pid, qPrintable(process.role),
                    megabytes(process.memory.residentKiB), megabytes(process.memory.proportionalKiB),
                    megabytes(process.memory.anonymousKiB));
    const double totalMB = megabytes(footprint.totalProportionalKiB);
    std::printf("  %-29s %21.1f   budget < %.0f MB  %s\n", "every process, summed", totalMB, footprintBudgetMB,
                verdict(totalMB < footprintBudgetMB));
    if (footprint.residentOnceKiB)
        std::printf("  %-29s %10.1f  (pages shared with programs outside counted whole)\n",
                    "their resident pages, once", megabytes(*footprint.residentOnceKiB));
    std::printf("  in the app process:\n");
    for (const auto& [group, memory] : footprint.appLibraries)
        std::printf("    %-35s %10.1f %10.1f %10.1f\n", qPrintable(group), megabytes(memory.residentKiB),
                    megabytes(memory.proportionalKiB), megabytes(memory.anonymousKiB));
    std::fflush(stdout);
}

struct Options {
    int settleSeconds = 10;
    int windowSeconds = 60;
    int releaseDelaySeconds = 10;
    int shows = 3;
    int dwellMs = personsQuickestDwellMs;
    QString program;
};

// Signs in inside the web page, as a user does, and closes the setup window
// that opens then; what went wrong, if anything.
std::optional<QString> signInAndDismissSetup(testing::DesktopSession& desktop, testing::AppUnderTest& app) {
    if (!app.waitForLog(QStringLiteral("setup: waiting for sign-in")))
        return QStringLiteral("no sign-in page:\n") + app.logText();
    app.signIn(QStringLiteral("ada@example.org"));
    if (!app.waitForLog(QStringLiteral("setup: signed in, opening setup"), 30000))
        return QStringLiteral("sign-in was not noticed:\n") + app.logText();

    testing::DesktopWindows windows(desktop.display());
    std::optional<testing::DesktopWindows::Window> setup;
    if (!testing::processEventsUntil([&] { return (setup = windows.shown(setupWindowTitle)).has_value(); },
                                     QDeadlineTimer(15000)))
        return QStringLiteral("the setup window did not appear");
    windows.requestClose(*setup);
    if (!testing::processEventsUntil([&] { return !windows.shown(setupWindowTitle); }, QDeadlineTimer(15000)))
        return QStringLiteral("the setup window did not close");
    return std::nullopt;
}

// Closes the main window and waits until the application has let its web
// engine go (or, for a build that never does, until the delay has passed),
// then for things to settle.
std::optional<QString> closeAndRelease(testing::AppUnderTest& app, const Options& options) {
    const qsizetype releasedBefore = app.logCount(released);
    if (!app.closeMainWindow()) return QStringLiteral("the main window did not close");
    const bool lets = app.logCount(QStringLiteral("web view: started")) > 0;
    if (lets) {
        if (!testing::processEventsUntil([&] { return app.logCount(released) > releasedBefore; },
                                         QDeadlineTimer((options.releaseDelaySeconds + 30) * 1000)))
            return QStringLiteral("the web engine was not let go:\n") + app.logText();
    } else {
        runFor(options.releaseDelaySeconds * 1000);
    }
    runFor(options.settleSeconds * 1000);
    if (interrupted) return QStringLiteral("interrupted");
    return std::nullopt;
}

// How long opening the main window from the tray took, from the click on
// "Open Tandemo" made `dwellMs` after the menu opened: until the window was
// on screen, and until it showed the page, read from the screen.
struct ShowTiming {
    int dwellMs = 0;
    // The page had loaded, out of sight, before the click.
    bool loadedAhead = false;
    double mappedMs = 0;
    double pageMs = 0;
    // When the application reported the page loaded (everything on it
    // fetched), after the click; as it reads it, not as the screen shows it.
    std::optional<double> loadFinishedMs;
};

// Two glances at a window show the same thing: at most 1 % of their points
// differ visibly (a blinking caret, say).
bool sameSight(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += std::abs(int(a[i]) - int(b[i])) > 12;
    return differing * 100 <= a.size();
}

std::variant<ShowTiming, QString> openFromTray(testing::DesktopSession& desktop, testing::Tray& tray,
                                               testing::AppUnderTest& app, int dwellMs) {
    // A build that reports its page loads must have loaded it before the
    // window's picture counts as the page: a blank window can be still too.
    const bool reportsLoads = app.logCount(QStringLiteral("web view: started")) > 0;
    const qsizetype loadedBefore = app.logCount(pageLoaded);
    const std::optional<testing::AccessibleElement> menu = tray.openMenu(app.pid());
    if (!menu) return QStringLiteral("the status menu did not open");
    runFor(dwellMs);
    ShowTiming timing;
    timing.dwellMs = dwellMs;
    timing.loadedAhead = app.logCount(pageLoaded) > loadedBefore;

    testing::DesktopWindows windows(desktop.display());
    std::optional<testing::DesktopWindows::Window> window;
    struct Sight {
        double ms;
        std::vector<std::uint8_t> samples;
    };
    std::vector<Sight> sights;
    std::size_t stillSince = 0; // the first of the latest sights that all look alike
    std::optional<double> loadedMs;
    constexpr double stillForMs = 1500;
    QElapsedTimer clock;
    clock.start();
    if (!tray.click(*menu, QStringLiteral("Open Tandemo"))) return QStringLiteral("no \"Open Tandemo\" to click");
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && !interrupted) {
        QCoreApplication::processEvents();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (!loadedMs && (!reportsLoads || app.logCount(pageLoaded) > loadedBefore)) loadedMs = now;
        if (!window && (window = windows.shown(mainWindowTitle))) timing.mappedMs = now;
        if (window) {
            std::vector<std::uint8_t> samples = windows.glance(*window);
            if (!samples.empty()) {
                sights.push_back({now, std::move(samples)});
                if (!sameSight(sights[stillSince].samples, sights.back().samples)) stillSince = sights.size() - 1;
                if (loadedMs && now - std::max(sights[stillSince].ms, *loadedMs) >= stillForMs) {
                    timing.pageMs = sights[stillSince].ms;
                    if (reportsLoads && !timing.loadedAhead) timing.loadFinishedMs = loadedMs;
                    return timing;
                }
            }
        }
        QThread::msleep(2);
    }
    if (!window) return QStringLiteral("the main window did not show");
    if (!loadedMs) return QStringLiteral("the page did not load");
    return QStringLiteral("the main window did not settle on a picture");
}

// What an engine prepared for a window that did not follow costs: the menu
// opened, left open a person's moment, closed with Escape.
struct UnusedPreparation {
    double cpuMs = 0;  // of every process of the application, those that ended included
    double goneMs = 0; // from Escape until the window's process had ended
};

std::variant<UnusedPreparation, QString> openMenuAndLeave(testing::DesktopSession& desktop, testing::Tray& tray,
                                                          testing::AppUnderTest& app) {
    const pid_t pid = pid_t(app.pid());
    const auto treeCpuNanoseconds = [pid] {
        const auto usage = bench::readProcessUsage(pid);
        return usage ? usage->cpuNanoseconds + usage->endedChildrenCpuNanoseconds : 0;
    };
    const QString ended = QStringLiteral("web view: the window's process ended");
    const qsizetype endedBefore = app.logCount(ended);
    const qint64 before = treeCpuNanoseconds();
    if (!tray.openMenu(app.pid())) return QStringLiteral("the status menu did not open");
    runFor(personsQuickestDwellMs);
    QElapsedTimer sinceEscape;
    sinceEscape.start();
    desktop.typeChord({XK_Escape});
    if (!testing::processEventsUntil([&] { return app.logCount(ended) > endedBefore; }, QDeadlineTimer(30000)))
        return QStringLiteral("the engine prepared for the window did not go:\n") + app.logText();
    UnusedPreparation cost;
    cost.goneMs = double(sinceEscape.nsecsElapsed()) / 1e6;
    cost.cpuMs = double(treeCpuNanoseconds() - before) / 1e6;
    return cost;
}

// A meeting of a few seconds started and stopped from the tray, with speech on
// the microphone; done once it has been sent.
std::optional<QString> recordShortMeeting(testing::Tray& tray, testing::AppUnderTest& app,
                                          testing::PulseAudioFixture& sound) {
    const qsizetype uploadedBefore = app.logCount(QStringLiteral("meeting: uploaded"));
    if (!tray.choose(app.pid(), QStringLiteral("Transcribe a Meeting")))
        return QStringLiteral("no \"Transcribe a Meeting\" in the status menu");
    if (!app.waitForLog(QStringLiteral("meeting: recording"), 15000))
        return QStringLiteral("the meeting did not start:\n") + app.logText();
    QElapsedTimer recording;
    recording.start();
    sound.playIntoMicrophone(sound.speechFile(QStringLiteral("A short meeting about how much memory a tray icon needs.")));
    // Longer than the shortest meeting kept.
    runFor(std::max(0, 8000 - int(recording.elapsed())));
    if (!tray.choose(app.pid(), QStringLiteral("Stop & Transcribe")))
        return QStringLiteral("no \"Stop & Transcribe\" in the status menu");
    if (!testing::processEventsUntil([&] { return app.logCount(QStringLiteral("meeting: uploaded")) > uploadedBefore; },
                                     QDeadlineTimer(90000)))
        return QStringLiteral("the meeting was not sent:\n") + app.logText();
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void report(const std::vector<ShowTiming>& shows) {
    std::printf("\nopening the main window from the tray, from the click on \"Open Tandemo\"\n"
                "(the page on screen: the first moment the window showed what it then kept showing)\n");
    std::printf("  %-6s %14s %19s %14s %9s %18s\n", "show", "menu open ms", "page loaded ahead", "on screen ms",
                "page ms", "load finished ms");
    for (std::size_t i = 0; i < shows.size(); ++i) {
        const ShowTiming& show = shows[i];
        std::printf("  %-6zu %14d %19s %14.0f %9.0f %18s\n", i + 1, show.dwellMs, show.loadedAhead ? "yes" : "no",
                    show.mappedMs, show.pageMs,
                    show.loadFinishedMs ? qPrintable(QString::number(*show.loadFinishedMs, 'f', 0)) : "-");
    }
    std::vector<int> dwells;
    for (const ShowTiming& show : shows)
        if (std::find(dwells.begin(), dwells.end(), show.dwellMs) == dwells.end()) dwells.push_back(show.dwellMs);
    for (const int dwell : dwells) {
        std::vector<double> pages;
        for (const ShowTiming& show : shows)
            if (show.dwellMs == dwell) pages.push_back(show.pageMs);
        // A person needs a moment to find the item and move to it; a click at once is a machine's.
        const bool personsPace = dwell >= personsQuickestDwellMs;
        std::printf("  menu open %4d ms before the click: median to the page %5.0f ms", dwell, median(pages));
        if (personsPace)
            std::printf("   budget < %.0f ms  %s", firstShowBudgetMs, verdict(median(pages) < firstShowBudgetMs));
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Starts everything and measures the four moments; what went wrong, if anything.
std::optional<QString> measure(const Options& options) {
    testing::DesktopSession desktop;
    if (!desktop.isRunning()) return QStringLiteral("no private desktop: ") + desktop.error();
    testing::PulseAudioFixture sound;
    if (!sound.start()) return QStringLiteral("no PulseAudio: ") + sound.error();
    testing::Tray tray(desktop);
    if (!tray.isRunning()) return QStringLiteral("trayer did not start");
    testing::ServiceProcess service;
    if (!service.isRunning()) return QStringLiteral("tandemo-service did not start");
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});

    testing::AppUnderTest app(desktop, service);
    app.setPreference(QStringLiteral("meetings.detect"), true);
    app.setPreference(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    app.setPreference(QStringLiteral("webApp.releaseDelay"), options.releaseDelaySeconds);
    if (!app.start(options.program)) return QStringLiteral("the application did not start");
    if (const auto error = signInAndDismissSetup(desktop, app)) return *error;
    const pid_t pid = pid_t(app.pid());
    std::printf("signed in and setup dismissed; the web engine is let go %d s after the main window closes;\n"
                "each moment is measured %d s after that\n",
                options.releaseDelaySeconds, options.settleSeconds);
    std::fflush(stdout);

    if (const auto error = closeAndRelease(app, options)) return *error;
    report(QStringLiteral("1. launched and signed in, main window closed"), footprintOf(pid));
    const auto rest = watchAtRest(pid, app, options.windowSeconds);
    if (const QString* error = std::get_if<QString>(&rest)) return *error;
    report(std::get<RestMeasurement>(rest));

    std::vector<ShowTiming> shows;
    for (int i = 0; i < options.shows; ++i) {
        for (const int dwell : {0, options.dwellMs}) {
            const auto show = openFromTray(desktop, tray, app, dwell);
            if (const QString* error = std::get_if<QString>(&show)) return *error;
            shows.push_back(std::get<ShowTiming>(show));
            runFor(1000); // a user glances at the page
            if (const auto error = closeAndRelease(app, options)) return *error;
        }
    }
    report(shows);
    const auto unused = openMenuAndLeave(desktop, tray, app);
    if (const QString* error = std::get_if<QString>(&unused)) return *error;
    std::printf("  the menu open %d ms and closed without opening the window: the engine prepared for it used\n"
                "  %.0f ms of CPU (every process of the application) and was gone %.0f ms after the menu closed\n",
                personsQuickestDwellMs, std::get<UnusedPreparation>(unused).cpuMs,
                std::get<UnusedPreparation>(unused).goneMs);
    runFor(options.settleSeconds * 1000);
    report(QStringLiteral("2. main window opened from the tray and closed again"), footprintOf(pid));

    QString failure;
    const auto typed = app.dictateIntoNewField(sound, QStringLiteral("Meet me at noon."), &failure);
    if (!typed) return QStringLiteral("the dictation failed: ") + failure;
    runFor(options.settleSeconds * 1000);
    report(QStringLiteral("3. after a dictation (\"%1\" typed)").arg(*typed), footprintOf(pid));

    if (const auto error = recordShortMeeting(tray, app, sound)) return *error;
    runFor(options.settleSeconds * 1000);
    report(QStringLiteral("4. after a short meeting, sent with the main window closed"), footprintOf(pid));
    if (interrupted) return QStringLiteral("interrupted");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Memory of every process of the application, its CPU use and "
                                                    "wakeups at rest, and how fast its main window opens"));
    parser.addHelpOption();
    const QCommandLineOption settle(QStringLiteral("settle"), QStringLiteral("Seconds to wait before each reading (10)."),
                                    QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Seconds to watch CPU use at rest (60)."),
                                    QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption releaseDelay(QStringLiteral("release-delay"),
                                          QStringLiteral("The application's webApp.releaseDelay, in seconds (10)."),
                                          QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption shows(QStringLiteral("shows"), QStringLiteral("Times to open the main window (3)."),
                                   QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption dwell(QStringLiteral("dwell"),
                                   QStringLiteral("Milliseconds the menu stays open before \"Open Tandemo\" is "
                                                  "clicked, besides at once (%1).")
                                       .arg(personsQuickestDwellMs),
                                   QStringLiteral("ms"), QString::number(personsQuickestDwellMs));
    const QCommandLineOption program(QStringLiteral("app"), QStringLiteral("Another build of the application to run."),
                                     QStringLiteral("path"));
    parser.addOptions({settle, window, releaseDelay, shows, dwell, program});
    parser.process(application);
    const Options options{parser.value(settle).toInt(),       parser.value(window).toInt(),
                          parser.value(releaseDelay).toInt(), parser.value(shows).toInt(),
                          parser.value(dwell).toInt(),        parser.value(program)};
    if (options.settleSeconds < 0 || options.windowSeconds < 1 || options.releaseDelaySeconds < 0 ||
        options.shows < 1 || options.dwellMs < 0) {
        std::fprintf(stderr,
                     "--settle, --release-delay and --dwell must be 0 or more, --window and --shows 1 or more\n");
        return 2;
    }

    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, interrupt);
    std::printf("Tandemo's footprint: signed in, setup dismissed, meeting detection on, no call\n"
                "(MB = 10^6 bytes; Pss counts each page shared with other processes in part)\n");
    if (const auto error = measure(options)) {
        std::fprintf(stderr, "bench_idle_app: could not measure: %s\n", qPrintable(*error));
        return 1;
    }
    return 0;
}
