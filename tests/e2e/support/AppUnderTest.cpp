/*
 * Runs the application in a private home directory with its own preferences, environment and log,
 * and drives it as a user would. The constructor writes the service URL into the preferences
 * before any start, and environment() feeds both start and runLaunch, so every launched instance
 * shares one home. Elements are found through the accessibility tree; keys go through the desktop
 * session, or through the Wayland compositor when one was given. Log checks reread the log file
 * under the home's state directory. dictateIntoNewField chains these steps: a zenity field takes
 * focus, Right Alt is held while speech plays, and the text is read back from zenity's output.
 */
#include "AppUnderTest.h"

#include "AccessibleTree.h"
#include "DesktopWindows.h"
#include "ProcessTree.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "fixtures/WaylandCompositor.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QVariant>

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>

namespace tandemo::testing {

AppUnderTest::AppUnderTest(DesktopSession& desktop, const ServiceProcess& service)
    : m_desktop(desktop) {
    // The preferences file lives under m_home, so the application reads this value when it starts.
    setPreference(QStringLiteral("baseURL"), service.baseUrl().toString());
}

AppUnderTest::AppUnderTest(DesktopSession& desktop, WaylandCompositor& compositor, const ServiceProcess& service)
    : AppUnderTest(desktop, service) {
    // A non-null compositor selects the Wayland paths in environment(), type() and signIn().
    m_compositor = &compositor;
}

AppUnderTest::~AppUnderTest() {
    // SIGTERM with 5 seconds to exit and no kill afterwards, unlike terminate(), which escalates.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

void AppUnderTest::kill() {
    m_process.kill();
    m_process.waitForFinished(10000);
}

void AppUnderTest::terminate() {
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) kill();
}

bool AppUnderTest::waitForExit(int milliseconds) {
    // Runs the event loop while polling, which lets QProcess notice the exit.
    return processEventsUntil([&] { return m_process.state() == QProcess::NotRunning; }, QDeadlineTimer(milliseconds));
}

void AppUnderTest::setPreference(const QString& key, const QVariant& value) {
    // Every call opens the file and sets one key. Int is widened to long long; any other unlisted
    // type is stored as text.
    xdg::JsonFilePreferences preferences(m_home.filePath("config/tandemo/defaults.json"));
    switch (value.typeId()) {
    case QMetaType::Bool: preferences.setValue(key, value.toBool()); break;
    case QMetaType::Int:
    case QMetaType::LongLong: preferences.setValue(key, value.toLongLong()); break;
    case QMetaType::Double: preferences.setValue(key, value.toDouble()); break;
    default: preferences.setValue(key, value.toString());
    }
}

QProcessEnvironment AppUnderTest::environment() const {
    // Starting from the compositor's client environment makes the application connect to that
    // compositor.
    auto environment = m_compositor ? m_compositor->clientEnvironment() : QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    environment.insert("XDG_STATE_HOME", m_home.filePath("state"));
    environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the tests run as root
    // Web pages join the accessibility bus only when asked: the tests find the
    // sign-in page's field there.
    environment.insert("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // Never the machine's own login manager: a test that needs one starts a
    // stand-in on a private bus (see LogindFixture.h).
    if (!environment.contains("DBUS_SYSTEM_BUS_ADDRESS"))
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tandemo-tests");
    return environment;
}

bool AppUnderTest::start(const QString& program, const QStringList& arguments) {
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An empty program means the application binary of this build.
    m_process.start(program.isEmpty() ? QStringLiteral(TANDEMO_APP_BINARY) : program, arguments);
    // Waits only for the launch, not until the application is ready.
    return m_process.waitForStarted();
}

void AppUnderTest::sendSignal(int signalNumber) {
    // No signal once the process has ended, so a reused pid is never hit.
    if (m_process.state() == QProcess::Running) ::kill(pid_t(m_process.processId()), signalNumber);
}

// A crash, a kill or a process still running all count as unclean.
bool AppUnderTest::exitedCleanly() const {
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

// A second instance, run to completion in the same environment; -1 after 20 seconds or on a crash.
int AppUnderTest::runLaunch(const QStringList& arguments) {
    QProcess launch;
    launch.setProcessEnvironment(environment());
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(QStringLiteral(TANDEMO_APP_BINARY), arguments);
    if (!launch.waitForFinished(20000) || launch.exitStatus() != QProcess::NormalExit) return -1;
    return launch.exitCode();
}

QString AppUnderTest::logText() const {
    return QString::fromUtf8(readFile(m_home.filePath("state/tandemo/Tandemo.log")));
}

bool AppUnderTest::waitForLog(const QString& line, int milliseconds) const {
    return processEventsUntil([&] { return logText().contains(line); }, QDeadlineTimer(milliseconds));
}

// Counts lines, so two hits on one line count once, whereas logCount counts every occurrence: for
// "a a\na" and "a", this gives 2 and logCount gives 3.
int AppUnderTest::countInLog(const QString& text) const {
    int count = 0;
    for (const QString& line : logText().split(QLatin1Char('\n')))
        if (line.contains(text)) ++count;
    return count;
}

bool AppUnderTest::click(const std::function<bool(const AccessibleElement&)>& matches, QDeadlineTimer deadline) {
    std::optional<AccessibleElement> target;
    processEventsUntil(
        [&] {
            // Retried until the element reports a fresh on-screen rectangle to click.
            target = findOnScreen(pid(), matches);
            return target && target->frame().has_value();
        },
        deadline);
    return target && clickOn(m_desktop, *target);
}

bool AppUnderTest::clickButton(const QString& name, QDeadlineTimer deadline) {
    return click(withRoleAndName(QStringLiteral("push button"), name), deadline);
}

void AppUnderTest::type(const QString& text) {
    if (m_compositor) {
        m_compositor->type(text);
        return;
    }
    // Each character becomes one keysym chord: '@' as Shift+2, a newline as Return, anything else
    // by its Unicode value.
    for (QChar c : text) {
        if (c == u'@') m_desktop.typeChord({XK_Shift_L, XK_2});
        else if (c == u'\n') m_desktop.typeChord({XK_Return});
        else m_desktop.typeChord({c.unicode()});
    }
}

bool AppUnderTest::signIn(const QString& email) {
    if (!waitUntilOnScreen(pid(), isFocusedTextField, QDeadlineTimer(60000))) return false;
    // The field has the window's focus; the keys go to it once the window
    // manager has made that window active too (the window is another process's).
    if (!m_compositor) {
        // On X the keys follow the active window, so this waits until that window belongs to the
        // application or a process it started.
        DesktopWindows windows(m_desktop.display());
        const auto isOurs = [this](qint64 process) {
            const std::vector<pid_t> started = descendantsOf(pid_t(pid()));
            return process == pid() || std::ranges::find(started, pid_t(process)) != started.end();
        };
        if (!processEventsUntil([&] {
                const auto active = windows.activeProcess();
                return active && isOurs(*active);
            }))
            return false;
    }
    // The newline submits the form.
    type(email + u'\n');
    // The service's home page offers to sign out once the account is open.
    return waitUntilOnScreen(pid(), withRoleAndName(QStringLiteral("push button"), QStringLiteral("Sign out")));
}

qsizetype AppUnderTest::logCount(const QString& text) const { return logText().count(text); }

bool AppUnderTest::closeMainWindow() {
    DesktopWindows windows(m_desktop.display());
    const auto window = windows.shown("Tandemo");
    if (!window) return false;
    windows.requestClose(*window);
    return processEventsUntil([&] { return !windows.shown("Tandemo"); }, QDeadlineTimer(15000));
}

std::vector<pid_t> AppUnderTest::processesDoing(const QString& role) const {
    std::vector<pid_t> found;
    // Only descendants are searched, never the application process itself.
    for (pid_t process : descendantsOf(pid_t(pid())))
        if (roleOf(process) == role) found.push_back(process);
    return found;
}

namespace {

// Whether process `pid` records from the sound server.
bool records(const PulseAudioFixture& sound, qint64 pid) {
    const std::optional<QByteArray> streams = sound.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    // The closing quote is part of the pattern, so pid 12 does not match a stream of process 123.
    return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
}

} // namespace

std::optional<QString> AppUnderTest::dictateIntoNewField(PulseAudioFixture& sound, const QString& speech,
                                                        QString* failure) {
    // Stores the reason only when the caller asked for one.
    const auto fail = [failure](const QString& what) {
        if (failure) *failure = what;
        return std::nullopt;
    };
    QProcess entry;
    entry.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    if (!entry.waitForStarted()) return fail(QStringLiteral("zenity did not start"));
    // Every failure after zenity starts closes it, so no window is left for the next test.
    const auto closeEntry = [&entry] {
        entry.terminate();
        entry.waitForFinished(3000);
    };
    if (!waitUntilOnScreen(entry.processId(), isFocusedTextField)) {
        closeEntry();
        return fail(QStringLiteral("the GTK field never had focus"));
    }
    // Keys go to the application's own window while it has focus; the whole
    // desktop's keys count once it has seen its window lose focus.
    if (!processEventsUntil([&] {
            const auto windows = windowsOf(pid());
            return std::none_of(windows.begin(), windows.end(), [](const AccessibleElement& window) {
                return window.has(AccessibleElement::State::active);
            });
        })) {
        closeEntry();
        return fail(QStringLiteral("the application's window kept focus"));
    }

    const QString file = sound.speechFile(speech);
    // Counted before the key, so only a paste caused by this dictation counts.
    const qsizetype pastedBefore = logCount(QStringLiteral("insert → pasted"));
    // An application already recording before the key would make the recording check below
    // meaningless.
    if (file.isEmpty() || records(sound, pid())) {
        closeEntry();
        return fail(QStringLiteral("no speech, or the application records before the key is held"));
    }
    m_desktop.sendKey(XK_Alt_R, true);
    const bool recording = processEventsUntil([&] { return records(sound, pid()); });
    if (recording) sound.playIntoMicrophone(file);
    // Released on both paths, so Right Alt is never left held.
    m_desktop.sendKey(XK_Alt_R, false);
    if (!recording) {
        closeEntry();
        return fail(QStringLiteral("holding Right Alt started no recording"));
    }
    if (!processEventsUntil([&] { return logCount(QStringLiteral("insert → pasted")) > pastedBefore; },
                            QDeadlineTimer(30000))) {
        closeEntry();
        return fail(QStringLiteral("nothing was pasted:\n") + logText());
    }
    m_desktop.typeChord({XK_Return}); // zenity prints the field and ends
    if (!entry.waitForFinished(5000)) {
        closeEntry();
        return fail(QStringLiteral("zenity did not end"));
    }
    // Trimmed, which drops the newline zenity ends its output with.
    return QString::fromUtf8(entry.readAllStandardOutput()).trimmed();
}

} // namespace tandemo::testing
