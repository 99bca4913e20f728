#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tandemo::testing {

// A private Wayland desktop for tests: sway (a wlroots compositor) on its
// headless backend, with no screen and no input devices, one 1280×800 output,
// no Xwayland, and whatever configuration lines the test adds. The seat gets a
// keyboard (a virtual one with a US layout) as a user's desktop has one:
// toolkits such as GTK count a window active only while a keyboard's focus is
// in it. Tests type on it with pressKey() and releaseKey().
//
// sway refuses to run as root. As root the fixture runs it as the unprivileged
// user `user` (created on first use, without a home), in a runtime folder of
// its own that belongs to that user (mode 0700); clients of this process
// connect as root through the socket's full path. Every fixture has its own
// folder and socket, so any number run side by side.
//
// It leaves this process's environment alone (its Qt application may be on
// another display): clients get theirs from clientEnvironment(), and the
// socket's path is display(). The destructor stops the compositor.
class SwaySession {
public:
    static constexpr const char* user = "tandemo-wayland";

    explicit SwaySession(const QByteArray& extraConfiguration = {});
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Empty when the compositor runs; otherwise what failed.
    const QString& error() const { return m_error; }
    bool isRunning() const { return m_error.isEmpty(); }

    // The full path of the compositor's socket, for WAYLAND_DISPLAY.
    const QByteArray& display() const { return m_display; }
    // This process's environment for a Wayland client of this compositor: its
    // socket, Qt and GTK on Wayland, no X display.
    QProcessEnvironment clientEnvironment() const;
    // Runs `swaymsg` with `arguments` against the compositor; its output, or
    // nothing when it failed.
    std::optional<QByteArray> swaymsg(const QStringList& arguments) const;
    // The sway log so far, for failure messages.
    QString log() const;

    // Presses or releases the key with evdev code `key` (KEY_… of
    // <linux/input-event-codes.h>) on the seat's keyboard, with the modifier
    // state that makes, and waits until the compositor has it.
    bool pressKey(std::uint32_t key);
    bool releaseKey(std::uint32_t key);

private:
    struct Keyboard;
    void start(const QByteArray& extraConfiguration);
    void fail(const QString& what);

    QString m_error;
    QByteArray m_runtimeDir;
    QByteArray m_logPath;
    QByteArray m_display;
    pid_t m_pid = -1;
    std::unique_ptr<Keyboard> m_keyboard;
};

} // namespace tandemo::testing
