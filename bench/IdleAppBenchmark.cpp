// The real application at rest: signed in, setup dismissed, meeting detection
// on, no call. It runs on a private desktop (Xvfb, openbox, trayer as the tray,
// D-Bus with AT-SPI, PulseAudio) against the service in test mode; once
// start-up has settled, this watches it through /proc for a while and prints
// its CPU use, resident memory and wakeups beside their budgets. The web
// view's own processes (renderer, GPU, zygote) are listed apart: the memory
// budget leaves them out.
//
// Usage: bench_idle_app [--settle SECONDS] [--window SECONDS]
// The exit status is non-zero only when something could not be measured.
#include "AppUnderTest.h"
#include "ProcessUsage.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <variant>

namespace {

using namespace tandemo;
using bench::ProcessUsage;
using bench::ThreadUsage;

constexpr double cpuBudgetPercent = 0.5;
constexpr double memoryBudgetMB = 120;
// A thread woken this often is polling rather than waiting for something.
constexpr double busyLoopWakeupsPerSecond = 100;
const QByteArray setupWindowTitle = "Set Up Tandemo";

// The private desktop's windows, found by title, through a connection of our own.
class DesktopWindows {
public:
    explicit DesktopWindows(const QString& display)
        : m_x(XOpenDisplay(display.toLatin1().constData())),
          // A window may go away while we look at it; Xlib's default handler would end the program.
          m_previousHandler(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~DesktopWindows() {
        if (m_x) XCloseDisplay(m_x);
        XSetErrorHandler(m_previousHandler);
    }
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // The mapped window titled `title`, if there is one.
    std::optional<Window> shown(const QByteArray& title) {
        if (!m_x) return std::nullopt;
        return find(DefaultRootWindow(m_x), title);
    }

    // Asks the window to close, as the close button of its title bar does.
    void requestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_x, window, False, NoEventMask, &event);
        XFlush(m_x);
    }

private:
    std::optional<Window> find(Window window, const QByteArray& title) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_x, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
        if (titleOf(window) == title) return window;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_x, window, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) found = find(children[i], title);
        if (children) XFree(children);
        return found;
    }

    QByteArray titleOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long length = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const Atom name = XInternAtom(m_x, "_NET_WM_NAME", False);
        if (XGetWindowProperty(m_x, window, name, 0, 256, False, AnyPropertyType, &type, &format, &length,
                               &remaining, &data) != Success)
            return {};
        QByteArray title = data && format == 8 ? QByteArray(reinterpret_cast<const char*>(data), int(length)) : QByteArray();
        if (data) XFree(data);
        return title;
    }

    Display* m_x;
    XErrorHandler m_previousHandler;
};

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

// The app's process: the child of ours that runs the application's program.
pid_t applicationProcess() {
    for (pid_t pid : bench::descendantsOf(getpid()))
        if (bench::executableOf(pid).endsWith(QStringLiteral("/tandemo"))) return pid;
    return 0;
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
    double cpuPercent = 0;     // of one core, every thread, ended ones included
    double wakeupsPerSecond = 0; // threads alive at the end
    std::vector<ThreadActivity> threads;
    ThreadActivity mostWoken;
    // CPU of threads that ended before the second reading, which /proc keeps
    // only in the process's total: thread pools shrinking, short-lived helpers.
    double endedThreadsCpuPercent = 0;
    int threadsEnded = 0;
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
    activity.threadsEnded = int(std::count_if(before.threads.begin(), before.threads.end(),
                                              [&](const auto& entry) { return !after.threads.contains(entry.first); }));
    return activity;
}

struct Measurement {
    double seconds = 0;
    QString loadBefore;
    QString loadAfter;
    double machineBusyPercent = 0; // of all cores together
    ProcessUsage appBefore;
    ProcessUsage appAfter;
    qint64 appProportionalKiB = 0; // Pss at the end
    qint64 largestResidentKiB = 0;
    std::vector<std::pair<ProcessUsage, ProcessUsage>> webEngine; // before, after
    QStringList logLines;                                         // written during the window
};

const char* verdict(bool within) { return within ? "within" : "OVER"; }

void report(const Measurement& m) {
    const ProcessUsage& app = m.appAfter;
    const Activity activity = activityBetween(m.appBefore, app, m.seconds);
    const double mostWokenPerSecond = double(activity.mostWoken.wakeups) / m.seconds;
    const double largestMB = megabytes(m.largestResidentKiB);

    std::printf("\nTandemo at rest: signed in, setup dismissed, meeting detection on, no call\n");
    std::printf("window %.1f s; load average %s before, %s after; machine %.1f %% busy (all cores)\n\n",
                m.seconds, qPrintable(m.loadBefore), qPrintable(m.loadAfter), m.machineBusyPercent);

    const QByteArray heading = "app process, pid " + QByteArray::number(app.pid);
    const QByteArray mostWoken = "most woken thread: " + activity.mostWoken.name.toUtf8();
    std::printf("%-50s %14s %12s\n", heading.constData(), "measured", "budget");
    std::printf("%-50s %12.3f %% %12s  %s\n", "CPU, % of one core over the window", activity.cpuPercent, "< 0.5 %",
                verdict(activity.cpuPercent < cpuBudgetPercent));
    std::printf("%-50s %11.1f MB %12s  %s\n", "resident memory, largest in the window (VmRSS)", largestMB,
                "< 120 MB", verdict(largestMB < memoryBudgetMB));
    std::printf("%-50s %11.1f /s %10.0f /s  %s\n", mostWoken.constData(), mostWokenPerSecond,
                busyLoopWakeupsPerSecond, verdict(mostWokenPerSecond < busyLoopWakeupsPerSecond));
    std::printf("%-50s %11.1f /s\n", "wakeups, all threads (voluntary switches)", activity.wakeupsPerSecond);
    std::printf("%-50s %11.1f MB\n", "resident memory at the end (VmRSS)", megabytes(app.residentKiB));
    std::printf("%-50s %11.1f MB\n", "  anonymous", megabytes(app.anonymousKiB));
    std::printf("%-50s %11.1f MB\n", "  file-backed (libraries)", megabytes(app.fileKiB));
    std::printf("%-50s %11.1f MB\n", "  shared memory", megabytes(app.sharedMemoryKiB));
    std::printf("%-50s %11.1f MB\n", "proportional share at the end (Pss)", megabytes(m.appProportionalKiB));
    std::printf("%-50s %11.1f MB\n", "peak since start-up (VmHWM)", megabytes(app.peakResidentKiB));
    std::printf("(MB = 10^6 bytes; CPU is counted in %.3f %% steps over this window; a thread woken %.0f times\n"
                " a second or more counts as a busy loop)\n",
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

    std::printf("\nweb view processes (not in the memory budget)\n");
    std::printf("  %-8s %-16s %12s %12s %12s %12s\n", "pid", "role", "VmRSS MB", "VmHWM MB", "% of a core", "wakeups/s");
    for (const auto& [before, after] : m.webEngine) {
        const Activity child = activityBetween(before, after, m.seconds);
        std::printf("  %-8d %-16s %12.1f %12.1f %12.3f %12.2f\n", after.pid, qPrintable(after.role),
                    megabytes(after.residentKiB), megabytes(after.peakResidentKiB), child.cpuPercent,
                    child.wakeupsPerSecond);
    }

    std::printf("\napp log lines written during the window: %lld\n", static_cast<long long>(m.logLines.size()));
    for (const QString& line : m.logLines.mid(0, 10)) std::printf("  %s\n", qPrintable(line));
}

struct Options {
    int settleSeconds = 10;
    int windowSeconds = 60;
};

// Signs in inside the web page, as a user does, and closes the setup window
// that opens then; what went wrong, if anything.
std::optional<QString> signInAndDismissSetup(testing::DesktopSession& desktop, testing::AppUnderTest& app) {
    if (!app.waitForLog(QStringLiteral("setup: waiting for sign-in")))
        return QStringLiteral("no sign-in page:\n") + app.logText();
    app.signIn(QStringLiteral("ada@example.org"));
    if (!app.waitForLog(QStringLiteral("setup: signed in, opening setup"), 30000))
        return QStringLiteral("sign-in was not noticed:\n") + app.logText();

    DesktopWindows windows(desktop.display());
    std::optional<Window> setup;
    if (!testing::processEventsUntil([&] { return (setup = windows.shown(setupWindowTitle)).has_value(); },
                                     QDeadlineTimer(15000)))
        return QStringLiteral("the setup window did not appear");
    windows.requestClose(*setup);
    if (!testing::processEventsUntil([&] { return !windows.shown(setupWindowTitle); }, QDeadlineTimer(15000)))
        return QStringLiteral("the setup window did not close");
    return std::nullopt;
}

// Reads the application's process and its web view processes before and after
// `seconds`, and its resident memory every second in between.
std::variant<Measurement, QString> watch(pid_t pid, const testing::AppUnderTest& app, int seconds) {
    Measurement m;
    const auto app0 = bench::readProcessUsage(pid, true);
    if (!app0) return QStringLiteral("the application ended while settling");
    std::vector<ProcessUsage> webEngineBefore;
    for (pid_t child : bench::descendantsOf(pid))
        if (auto usage = bench::readProcessUsage(child, true)) webEngineBefore.push_back(*usage);
    const qsizetype logBefore = app.logText().size();
    const bench::MachineUsage machineBefore = bench::readMachineUsage();
    m.loadBefore = bench::loadAverages();
    QElapsedTimer clock;
    clock.start();

    m.largestResidentKiB = app0->residentKiB;
    runFor(seconds * 1000, [&] {
        if (const auto now = bench::readProcessUsage(pid))
            m.largestResidentKiB = std::max(m.largestResidentKiB, now->residentKiB);
    });
    if (interrupted) return QStringLiteral("interrupted");

    const auto app1 = bench::readProcessUsage(pid, true);
    if (!app1) return QStringLiteral("the application ended during the window");
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    const bench::MachineUsage machineAfter = bench::readMachineUsage();
    m.loadAfter = bench::loadAverages();
    m.machineBusyPercent = double(machineAfter.busyTicks - machineBefore.busyTicks) /
                           double(std::max<qint64>(1, machineAfter.totalTicks - machineBefore.totalTicks)) * 100;
    m.appBefore = *app0;
    m.appAfter = *app1;
    m.largestResidentKiB = std::max(m.largestResidentKiB, app1->residentKiB);
    m.appProportionalKiB = bench::proportionalSetKiB(pid);
    for (const ProcessUsage& before : webEngineBefore)
        if (auto after = bench::readProcessUsage(before.pid, true)) m.webEngine.emplace_back(before, *after);
    m.logLines = app.logText().mid(logBefore).split(u'\n', Qt::SkipEmptyParts);
    return m;
}

// Starts everything, brings the application to rest and watches it.
std::variant<Measurement, QString> measure(const Options& options) {
    testing::DesktopSession desktop;
    if (!desktop.isRunning()) return QStringLiteral("no private desktop: ") + desktop.error();
    testing::PulseAudioFixture sound;
    if (!sound.start()) return QStringLiteral("no PulseAudio: ") + sound.error();
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    if (!tray.waitForStarted()) return QStringLiteral("trayer did not start");
    const auto stopTray = qScopeGuard([&tray] {
        tray.terminate();
        tray.waitForFinished(2000);
    });
    testing::ServiceProcess service;
    if (!service.isRunning()) return QStringLiteral("tandemo-service did not start");

    testing::AppUnderTest app(desktop, service);
    app.setPreference(QStringLiteral("meetings.detect"), true);
    if (!app.start()) return QStringLiteral("the application did not start");
    if (const auto error = signInAndDismissSetup(desktop, app)) return *error;
    const pid_t pid = applicationProcess();
    if (pid == 0) return QStringLiteral("the application's process was not found");

    std::printf("signed in and setup dismissed; settling for %d s, then measuring for %d s\n", options.settleSeconds,
                options.windowSeconds);
    std::fflush(stdout);
    runFor(options.settleSeconds * 1000);
    if (interrupted) return QStringLiteral("interrupted");
    return watch(pid, app, options.windowSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU, memory and wakeups of the application at rest"));
    parser.addHelpOption();
    const QCommandLineOption settle(QStringLiteral("settle"), QStringLiteral("Seconds to wait after setup (10)."),
                                    QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Seconds to measure (60)."),
                                    QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOptions({settle, window});
    parser.process(application);
    const Options options{parser.value(settle).toInt(), parser.value(window).toInt()};
    if (options.settleSeconds < 0 || options.windowSeconds < 1) {
        std::fprintf(stderr, "--settle must be 0 or more and --window 1 or more\n");
        return 2;
    }

    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, interrupt);
    const auto result = measure(options);
    if (const QString* error = std::get_if<QString>(&result)) {
        std::fprintf(stderr, "bench_idle_app: could not measure: %s\n", qPrintable(*error));
        return 1;
    }
    report(std::get<Measurement>(result));
    return 0;
}
