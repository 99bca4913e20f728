#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace tandemo::testing {

// A private desktop for tests that need the real thing: an X server (Xvfb) on
// a free display (unless a Wayland test brings its own compositor, see
// SwaySession), optionally the openbox window manager, and optionally a
// private D-Bus session bus with the AT-SPI accessibility bus. The session bus
// starts no services on demand: desktop services installed on the machine
// (Evolution Data Server, portals…) would run with the user's home and data,
// so a test that needs one brings its own (see tests/linux/eds). While it lives,
// DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, QT_QPA_PLATFORM=xcb and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 point this process (and every program it
// starts) at it; the destructor stops everything it started and restores them.
//
// It needs no Qt application object, so a test executable whose Qt
// application must connect to the desktop can construct one at namespace scope
// (before main() creates the application).
class DesktopSession {
public:
    struct Options {
        // Without an X server (a Wayland test brings its compositor), there is
        // no window manager either, and DISPLAY is left unset.
        bool xServer = true;
        bool windowManager = true;
        bool accessibilityBus = true;
    };

    DesktopSession();
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when every part started; otherwise what failed (tests skip or fail with it).
    const QString& error() const { return m_error; }
    bool isRunning() const { return m_error.isEmpty(); }

    // ":N" of the private X server.
    const QString& display() const { return m_display; }
    const QString& sessionBusAddress() const { return m_busAddress; }

    // Presses or releases the key that types `keysym` through XTest, exactly
    // that key and nothing else, and waits until the server has it. False when
    // the keyboard map has no such key.
    bool sendKey(unsigned long keysym, bool press);
    // Presses the keys in order and releases them in reverse order.
    bool typeChord(std::initializer_list<unsigned long> keysyms);
    // Moves the pointer to (x, y) on the screen and clicks `button` (1 left,
    // 2 middle, 3 right) through XTest, and waits until the server has it.
    bool click(int x, int y, unsigned button = 1);

    // Where a window of process `clientPid` sits on the screen inside a window
    // of process `hostPid`, as a tray icon embedded by the tray host (XEmbed);
    // nothing while there is none on screen.
    std::optional<QRect> embeddedWindow(qint64 hostPid, qint64 clientPid);

private:
    struct Child {
        QString name;
        pid_t pid = -1;
    };
    struct SavedVariable {
        QByteArray name;
        std::optional<QByteArray> value;
    };

    void start(const Options& options);
    void startXServer();
    void startWindowManager();
    void startSessionBus();
    void startAccessibilityBus();
    pid_t spawn(const QString& name, const std::vector<QByteArray>& arguments, int passFd = -1);
    void setVariable(const QByteArray& name, const QByteArray& value);
    void unsetVariable(const QByteArray& name);
    void fail(const QString& what);

    QString m_error;
    QString m_display;
    QString m_busAddress;
    QByteArray m_runtimeDir;
    QByteArray m_logPath;
    std::vector<Child> m_children;
    std::vector<SavedVariable> m_savedVariables;
    struct XConnection;
    std::unique_ptr<XConnection> m_x;
};

} // namespace tandemo::testing
