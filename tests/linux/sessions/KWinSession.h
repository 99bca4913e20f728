#pragma once

#include "PrivateBus.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace tandemo::testing {

// KDE Plasma's compositor, KWin, running headless (its virtual backend) on a
// private bus with a private home, and optionally the desktop portal with
// KDE's backend, as in a Plasma session, ready to start remote desktops. Nothing in this process's
// environment changes; programs started through it join the session.
class KWinSession {
public:
    struct Options {
        bool portal = false;
        // Executables KWin lets use its restricted Wayland interfaces, as their
        // desktop files say: path → interfaces ("org_kde_kwin_fake_input").
        QList<std::pair<QString, QString>> restrictedInterfaces;
    };

    explicit KWinSession(Options options);
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    // Empty when everything runs; otherwise what failed.
    const QString& error() const { return m_error; }
    PrivateBus& bus() { return m_bus; }
    // The Wayland socket's full path, for WAYLAND_DISPLAY.
    QString waylandDisplay() const;
    // The environment of a program in the session (a Qt program uses Wayland).
    QProcessEnvironment environment() const;
    // Starts a program in the session.
    QProcess* start(const QString& name, const QString& program, const QStringList& arguments = {});
    QString logOf(const QString& name) const { return m_bus.logOf(name); }

private:
    void fail(const QString& what);
    void startKWin();
    void startPortal();
    bool remoteDesktopStarts();

    // The home outlives the programs, which stop with the bus.
    QTemporaryDir m_home;
    PrivateBus m_bus;
    QString m_error;
    QString m_socket;
};

} // namespace tandemo::testing
