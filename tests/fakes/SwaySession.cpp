#include "SwaySession.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <sys/mman.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

extern char** environ;

namespace tandemo::testing {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

bool passed(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

bool hasExited(pid_t pid, std::chrono::milliseconds within) {
    const Deadline deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (passed(deadline)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The user sway runs as, created when absent; nothing when that failed.
// Parallel fixtures may race to create it: whoever loses finds it made.
std::optional<passwd> compositorUser() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (const passwd* found = ::getpwnam(SwaySession::user)) return *found;
        QProcess::execute(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                                      QString::fromLatin1(SwaySession::user)});
        if (const passwd* found = ::getpwnam(SwaySession::user)) return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the user database was locked
    }
    return std::nullopt;
}

// Whether a Wayland client can connect to `socket` and get an answer.
bool answers(const QByteArray& socket) {
    wl_display* display = wl_display_connect(socket.constData());
    if (!display) return false;
    const bool ok = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return ok;
}

} // namespace

// A keyboard of the seat: a virtual keyboard with a US keymap, its modifier
// state kept by xkbcommon as a physical keyboard's would be.
struct SwaySession::Keyboard {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    static void announce(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t) {
        auto* k = static_cast<Keyboard*>(self);
        if (!k->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            k->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        if (!k->manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            k->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void withdraw(void*, wl_registry*, std::uint32_t) {}

    // False when the compositor or the keymap is not to be had.
    bool open(const QByteArray& socket) {
        static const wl_registry_listener listener{&Keyboard::announce, &Keyboard::withdraw};
        display = wl_display_connect(socket.constData());
        if (!display) return false;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        if (wl_display_roundtrip(display) < 0 || !seat || !manager) return false;
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
        keymap = context ? xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!keymap) return false;
        state = xkb_state_new(keymap);
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        const std::size_t size = std::strlen(text) + 1;
        const int fd = ::memfd_create("tandemo-test-keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
        std::free(text);
        if (!written) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
        ::close(fd);
        return wl_display_roundtrip(display) >= 0;
    }

    bool send(std::uint32_t key, bool down) {
        if (!keyboard) return false;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        zwp_virtual_keyboard_v1_key(keyboard, std::uint32_t(now.count()), key,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // Keymap key codes are evdev codes plus 8.
        xkb_state_update_key(state, key + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        return wl_display_roundtrip(display) >= 0;
    }

    ~Keyboard() {
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

SwaySession::SwaySession(const QByteArray& extraConfiguration) { start(extraConfiguration); }

SwaySession::~SwaySession() {
    m_keyboard.reset();
    if (m_pid > 0) {
        // The compositor leads its own process group, with whatever it started.
        ::kill(-m_pid, SIGTERM);
        if (!hasExited(m_pid, std::chrono::seconds(3))) {
            ::kill(-m_pid, SIGKILL);
            hasExited(m_pid, std::chrono::seconds(3));
        }
    }
    if (!m_runtimeDir.isEmpty()) QDir(QString::fromLocal8Bit(m_runtimeDir)).removeRecursively();
    if (!m_logPath.isEmpty()) QFile::remove(QString::fromLocal8Bit(m_logPath));
}

void SwaySession::start(const QByteArray& extraConfiguration) {
    char runtimeTemplate[] = "/tmp/tandemo-sway-XXXXXX";
    if (!::mkdtemp(runtimeTemplate)) return fail(QStringLiteral("cannot create a runtime folder"));
    m_runtimeDir = runtimeTemplate;
    // The log lives beside the folder: sway's user owns the folder.
    m_logPath = m_runtimeDir + ".log";

    const bool asRoot = ::geteuid() == 0;
    std::optional<passwd> owner;
    if (asRoot) {
        owner = compositorUser();
        if (!owner) return fail(QStringLiteral("cannot create the user %1").arg(QString::fromLatin1(user)));
    }
    const QByteArray configPath = m_runtimeDir + "/sway.conf";
    QFile config(QString::fromLocal8Bit(configPath));
    if (!config.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the configuration"));
    config.write("output HEADLESS-1 resolution 1280x800\n"
                 "xwayland disable\n" +
                 extraConfiguration + "\n");
    config.close();
    if (owner && (::chown(runtimeTemplate, owner->pw_uid, owner->pw_gid) != 0 ||
                  ::chown(configPath.constData(), owner->pw_uid, owner->pw_gid) != 0))
        return fail(QStringLiteral("cannot hand the runtime folder to %1").arg(QString::fromLatin1(user)));

    std::vector<QByteArray> arguments;
    if (asRoot) arguments = {"runuser", "-u", user, "--"};
    for (const QByteArray& argument :
         {QByteArray("env"), QByteArray("-i"), QByteArray("PATH=/usr/local/bin:/usr/bin:/bin"),
          "HOME=" + m_runtimeDir, "XDG_RUNTIME_DIR=" + m_runtimeDir, QByteArray("WLR_BACKENDS=headless"),
          QByteArray("WLR_LIBINPUT_NO_DEVICES=1"), QByteArray("WLR_RENDERER=pixman"), QByteArray("sway"),
          QByteArray("-c"), configPath})
        arguments.push_back(argument);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failure = ::posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        m_pid = -1;
        return fail(QStringLiteral("cannot start sway: %1").arg(QString::fromLocal8Bit(std::strerror(failure))));
    }

    // sway names its socket wayland-N; it is ready once a client gets answers.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const QDir folder(QString::fromLocal8Bit(m_runtimeDir));
    while (!passed(deadline)) {
        if (hasExited(m_pid, std::chrono::milliseconds(0))) {
            m_pid = -1;
            return fail(QStringLiteral("sway ended at once"));
        }
        for (const QString& name : folder.entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (name.endsWith(QLatin1String(".lock"))) continue;
            const QByteArray socket = m_runtimeDir + '/' + name.toLocal8Bit();
            if (answers(socket)) {
                m_display = socket;
                m_keyboard = std::make_unique<Keyboard>();
                if (!m_keyboard->open(m_display)) fail(QStringLiteral("cannot give the seat a keyboard"));
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail(QStringLiteral("sway did not open its socket"));
}

QProcessEnvironment SwaySession::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(m_display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

std::optional<QByteArray> SwaySession::swaymsg(const QStringList& arguments) const {
    const QStringList sockets = QDir(QString::fromLocal8Bit(m_runtimeDir))
                                    .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (sockets.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("swaymsg"),
                  QStringList{QStringLiteral("-s"), QString::fromLocal8Bit(m_runtimeDir) + u'/' + sockets.first()} +
                      arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

bool SwaySession::pressKey(std::uint32_t key) { return m_keyboard && m_keyboard->send(key, true); }

bool SwaySession::releaseKey(std::uint32_t key) { return m_keyboard && m_keyboard->send(key, false); }

QString SwaySession::log() const {
    QFile file(QString::fromLocal8Bit(m_logPath));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void SwaySession::fail(const QString& what) {
    if (m_error.isEmpty()) m_error = what + QStringLiteral(" (see %1)").arg(QString::fromLocal8Bit(m_logPath));
}

} // namespace tandemo::testing
