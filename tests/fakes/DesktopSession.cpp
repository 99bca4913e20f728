// GIO comes first: its headers use "signals" as a name, which Qt defines as a macro.
#include <gio/gio.h>

#include "DesktopSession.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Passed to posix_spawnp, so each child inherits every variable set so far; openbox, for example,
// gets the DISPLAY of the new Xvfb.
extern char** environ;

namespace tandemo::testing {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineIn(std::chrono::milliseconds span) { return std::chrono::steady_clock::now() + span; }

// Clamps to zero because poll takes a negative timeout as waiting forever; a passed deadline gives
// 0, which polls once and returns.
int millisecondsLeft(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Reads one line that a starting server writes to `fd` once it is ready.
std::optional<QByteArray> readLine(int fd, Deadline deadline) {
    // Reads one byte at a time so nothing after the newline is consumed; a timeout, an error or
    // end of file before a newline all give nothing.
    QByteArray line;
    while (true) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means every writer closed the pipe, typically because the server exited
        // before reporting.
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.append(c);
    }
}

// Polls waitpid every 5 ms without blocking; ECHILD, when the pid is no longer a child waiting to
// be reaped, also counts as exited.
bool hasExited(pid_t pid, std::chrono::milliseconds within) {
    Deadline deadline = deadlineIn(within);
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (millisecondsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Windows come and go while the tree is read: an error about one that has
// just gone makes the call fail, not the test process end.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Copies the children out of Xlib's array and frees it; a failed query gives an empty list.
std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
        list.assign(children, children + count);
    if (children) XFree(children);
    return list;
}

// Reads the one-item _NET_WM_PID property; Xlib hands 32-bit items to the client as longs, hence
// the cast. A missing or malformed property gives nothing.
std::optional<long> processOf(Display* display, Window window, Atom pidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data && format == 32 && count == 1)
        pid = *reinterpret_cast<const long*>(data);
    if (data) XFree(data);
    return pid;
}

// IsViewable requires the window and all its ancestors to be mapped.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth first below `window`: the first viewable window of `clientPid` that
// lies inside a window of `hostPid`.
std::optional<Window> findEmbedded(Display* display, Window window, bool insideHost, long hostPid, long clientPid,
                                   Atom pidAtom) {
    // insideHost is passed down, so every descendant of a hostPid window counts as inside it:
    // root, then a tray window of hostPid, then any frame, then the icon of clientPid, matches.
    for (Window child : childrenOf(display, window)) {
        const std::optional<long> pid = processOf(display, child, pidAtom);
        if (insideHost && pid == clientPid && isViewable(display, child)) return child;
        if (auto found = findEmbedded(display, child, insideHost || pid == hostPid, hostPid, clientPid, pidAtom))
            return found;
    }
    return std::nullopt;
}

} // namespace

// Owns the Xlib connection and closes it on destruction.
struct DesktopSession::XConnection {
    Display* display = nullptr;
    ~XConnection() {
        if (display) XCloseDisplay(display);
    }
};

DesktopSession::DesktopSession() : DesktopSession(Options{}) {}

DesktopSession::DesktopSession(Options options) { start(options); }

DesktopSession::~DesktopSession() {
    // Closes the X connection before Xvfb is stopped below.
    m_x.reset();
    // Reverse start order: the accessibility launcher and the bus go first, Xvfb last.
    for (auto child = m_children.rbegin(); child != m_children.rend(); ++child) {
        // Each child leads its own process group, so helpers it started go with it.
        ::kill(-child->pid, SIGTERM);
        // Three seconds after SIGTERM, then SIGKILL and another three seconds.
        if (!hasExited(child->pid, std::chrono::seconds(3))) {
            ::kill(-child->pid, SIGKILL);
            hasExited(child->pid, std::chrono::seconds(3));
        }
    }
    // Restoring in reverse means a variable set twice ends at its value before the first change:
    // for original A then B then C, the saved A and B are restored B, then A.
    for (auto saved = m_savedVariables.rbegin(); saved != m_savedVariables.rend(); ++saved) {
        if (saved->value)
            ::setenv(saved->name.constData(), saved->value->constData(), 1);
        else
            ::unsetenv(saved->name.constData());
    }
    // Removes the log, the bus configuration and the bus socket with the folder.
    if (!m_runtimeDir.isEmpty()) QDir(QString::fromLocal8Bit(m_runtimeDir)).removeRecursively();
}

// Each step runs only while nothing has failed yet; fail() keeps the first message.
void DesktopSession::start(const Options& options) {
    // mkdtemp replaces the XXXXXX in this array in place, so the array then holds the created
    // path.
    char runtimeTemplate[] = "/tmp/tandemo-desktop-XXXXXX";
    if (!::mkdtemp(runtimeTemplate)) return fail(QStringLiteral("cannot create a runtime folder"));
    m_runtimeDir = runtimeTemplate;
    m_logPath = m_runtimeDir + "/session.log";
    setVariable("XDG_RUNTIME_DIR", m_runtimeDir);
    // Desktop services started here keep their settings in memory, never in the user's.
    setVariable("GSETTINGS_BACKEND", "memory");
    if (options.xServer) setVariable("QT_QPA_PLATFORM", "xcb");

    if (options.xServer) startXServer();
    else unsetVariable("DISPLAY");
    // startWindowManager uses the X connection opened by startXServer.
    if (isRunning() && options.xServer && options.windowManager) startWindowManager();
    if (isRunning()) {
        if (options.accessibilityBus) {
            startSessionBus();
            if (isRunning()) startAccessibilityBus();
        } else {
            // Programs started without a bus would spawn one of their own.
            setVariable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        }
    }
}

// With -displayfd 3, Xvfb picks a free display and writes its number to descriptor 3, which
// spawn() points at the pipe's write end.
void DesktopSession::startXServer() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of children; the copy spawn() makes at descriptor 3 does not
    // carry the flag, so Xvfb keeps it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(QStringLiteral("pipe failed"));
    pid_t pid = spawn(QStringLiteral("Xvfb"),
                      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                      fds[1]);
    ::close(fds[1]);
    std::optional<QByteArray> number;
    // Reading only starts once this process has closed its own write end, so Xvfb exiting shows up
    // as end of file and not as a 15 s wait.
    if (pid > 0) number = readLine(fds[0], deadlineIn(std::chrono::seconds(15)));
    ::close(fds[0]);
    if (!number || number->isEmpty()) return fail(QStringLiteral("Xvfb did not report its display"));
    // For a reported line "1", the display becomes ":1".
    m_display = QStringLiteral(":") + QString::fromLatin1(number->trimmed());
    setVariable("DISPLAY", m_display.toLatin1());

    m_x = std::make_unique<XConnection>();
    // This connection serves sendKey, click and embeddedWindow.
    m_x->display = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_x->display) return fail(QStringLiteral("cannot connect to ") + m_display);
}

void DesktopSession::startWindowManager() {
    // A failed spawn has already been recorded by spawn().
    if (spawn(QStringLiteral("openbox"), {"openbox", "--sm-disable"}) <= 0) return;
    Display* display = m_x->display;
    Window root = DefaultRootWindow(display);
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    // The window manager is ready once it manages a new window: it announces
    // itself before it has finished starting and would not focus one mapped earlier.
    Window witness = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    // Property changes on the root, such as to _NET_CLIENT_LIST, then wake the poll below.
    XSelectInput(display, root, PropertyChangeMask);
    XMapWindow(display, witness);
    XSync(display, False);
    auto managed = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // Reads up to 1024 managed windows from the list and looks for the witness among them.
        if (XGetWindowProperty(display, root, clientList, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success && data) {
            const auto* windows = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || Window(windows[i]) == witness;
        }
        if (data) XFree(data);
        return found;
    };
    Deadline deadline = deadlineIn(std::chrono::seconds(15));
    bool ready = managed();
    while (!ready && millisecondsLeft(deadline) > 0) {
        pollfd waiting{ConnectionNumber(display), POLLIN, 0};
        ::poll(&waiting, 1, std::min(millisecondsLeft(deadline), 100));
        // Events are only drained so the next poll waits again; their content is not used.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        ready = managed();
    }
    // Stops listening and destroys the witness, so tests start with no extra window.
    XSelectInput(display, root, NoEventMask);
    XDestroyWindow(display, witness);
    XSync(display, False);
    if (!ready) fail(QStringLiteral("openbox did not start"));
}

void DesktopSession::startSessionBus() {
    // The standard session configuration with no service folders: nothing is
    // started on demand, the bus listens in the private runtime folder.
    const QByteArray configPath = m_runtimeDir + "/session-bus.conf";
    QFile config(QString::fromLocal8Bit(configPath));
    if (!config.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the bus configuration"));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:dir=" + m_runtimeDir + "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");
    config.close();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(QStringLiteral("pipe failed"));
    // --print-address=3 writes the bus address as one line to descriptor 3, the pipe.
    pid_t pid = spawn(QStringLiteral("dbus-daemon"),
                      {"dbus-daemon", "--config-file=" + configPath, "--nofork", "--nopidfile", "--print-address=3"},
                      fds[1]);
    ::close(fds[1]);
    std::optional<QByteArray> address;
    if (pid > 0) address = readLine(fds[0], deadlineIn(std::chrono::seconds(15)));
    ::close(fds[0]);
    if (!address || address->isEmpty()) return fail(QStringLiteral("dbus-daemon did not report its address"));
    // Trimmed of surrounding whitespace before being exported to children.
    m_busAddress = QString::fromUtf8(address->trimmed());
    setVariable("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
}

void DesktopSession::startAccessibilityBus() {
    if (spawn(QStringLiteral("at-spi-bus-launcher"),
              {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}) <= 0)
        return;
    GError* error = nullptr;
    // A separate GDBus connection used only to poll the launcher; the message-bus flag makes it
    // register on the bus before calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_busAddress.toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        // error is set whenever the connection comes back null, and is freed after its message is
        // copied.
        fail(QStringLiteral("cannot connect to the session bus: ") + QString::fromUtf8(error->message));
        g_error_free(error);
        return;
    }
    // The launcher owns org.a11y.Bus once the accessibility bus is up.
    Deadline deadline = deadlineIn(std::chrono::seconds(15));
    bool ready = false;
    while (!ready && millisecondsLeft(deadline) > 0) {
        // NO_AUTO_START keeps the call from trying to start org.a11y.Bus; each call waits at most
        // 1 s, and the loop retries every 10 ms until the 15 s deadline.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
        if (reply) {
            ready = true;
            g_variant_unref(reply);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    g_object_unref(bus);
    if (!ready) return fail(QStringLiteral("the accessibility bus did not start"));
    // Exported only once the accessibility bus answers, so Qt programs started later find it.
    setVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

// argv points into `arguments`, which must stay alive until posix_spawnp returns. The child gets
// /dev/null as input, the session log as output and errors, `passFd` as descriptor 3 when given,
// and a new process group of its own.
pid_t DesktopSession::spawn(const QString& name, const std::vector<QByteArray>& arguments, int passFd) {
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order, so descriptor 2 copies the log opened at descriptor 1 just
    // before.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 with SETPGROUP makes the child's group id its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]; `name` only labels messages and m_children.
    int failure = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (failure != 0) {
        fail(QStringLiteral("cannot start %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(failure))));
        return -1;
    }
    // Recorded so the destructor stops it and its group.
    m_children.push_back({name, pid});
    return pid;
}

void DesktopSession::setVariable(const QByteArray& name, const QByteArray& value) {
    const char* old = std::getenv(name.constData());
    // Saves the old value, or nothing when unset, for the destructor to restore.
    m_savedVariables.push_back({name, old ? std::optional<QByteArray>(old) : std::nullopt});
    ::setenv(name.constData(), value.constData(), 1);
}

void DesktopSession::unsetVariable(const QByteArray& name) {
    const char* old = std::getenv(name.constData());
    m_savedVariables.push_back({name, old ? std::optional<QByteArray>(old) : std::nullopt});
    ::unsetenv(name.constData());
}

void DesktopSession::fail(const QString& what) {
    // Only the first failure is kept, with the log path added so its output can be found.
    if (m_error.isEmpty()) m_error = what + QStringLiteral(" (see %1)").arg(QString::fromLocal8Bit(m_logPath));
}

bool DesktopSession::sendKey(unsigned long keysym, bool press) {
    if (!m_x || !m_x->display) return false;
    KeyCode code = XKeysymToKeycode(m_x->display, keysym);
    // Keycode 0 means the keyboard map has no key for the keysym.
    if (code == 0) return false;
    XTestFakeKeyEvent(m_x->display, code, press ? True : False, CurrentTime);
    // XSync returns only after the server has processed the fake event.
    XSync(m_x->display, False);
    return true;
}

// Keys that cannot be pressed are skipped and never released; the rest are still typed. For
// {Control_L, an unmapped keysym, v}, Control and v go down, v and then Control come up, and the
// result is false.
bool DesktopSession::typeChord(std::initializer_list<unsigned long> keysyms) {
    std::vector<unsigned long> pressed;
    bool all = true;
    for (unsigned long keysym : keysyms) {
        if (sendKey(keysym, true))
            pressed.push_back(keysym);
        else
            all = false;
    }
    for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) sendKey(*key, false);
    return all;
}

bool DesktopSession::click(int x, int y, unsigned button) {
    if (!m_x || !m_x->display) return false;
    Display* display = m_x->display;
    // Screen -1 means the pointer's current screen; x and y are absolute.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    return true;
}

std::optional<QRect> DesktopSession::embeddedWindow(qint64 hostPid, qint64 clientPid) {
    if (!m_x || !m_x->display) return std::nullopt;
    Display* display = m_x->display;
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // Errors about windows that vanish mid-search are ignored only while this search runs.
    XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
    std::optional<QRect> place;
    if (std::optional<Window> window = findEmbedded(display, root, false, long(hostPid), long(clientPid), pidAtom)) {
        XWindowAttributes attributes;
        int x = 0, y = 0;
        Window child = 0;
        // The origin is translated into root coordinates, giving the window's place on the screen.
        if (XGetWindowAttributes(display, *window, &attributes) &&
            XTranslateCoordinates(display, *window, root, 0, 0, &x, &y, &child))
            place = QRect(x, y, attributes.width, attributes.height);
    }
    // Syncs so errors from the requests above arrive while the ignoring handler is still
    // installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    return place;
}

} // namespace tandemo::testing
