#pragma once

#include "ProcessApplicationId.h"
#include "platform/Workspace.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace tandemo::x11 {

class WindowList;
struct ClientWindow;

// The command that opens the desktop's own settings at the page matching a
// settings pane and anchor, or nothing when this desktop has no such page.
// `desktop` is $XDG_CURRENT_DESKTOP; `isInstalled` answers whether a program
// can be found.
//   microphone privacy → GNOME "gnome-control-center sound", KDE "systemsettings kcm_pulseaudio"
//   calendars privacy  → GNOME "gnome-control-center online-accounts", KDE "systemsettings kcm_kaccounts"
//   keyboard pane      → GNOME "gnome-control-center keyboard", KDE "systemsettings kcm_keyboard"
// Accessibility and screen recording need no grant on an X11 desktop, so they
// have no page.
std::optional<QStringList> settingsCommand(const QString& pane, const QString& anchor, const QString& desktop,
                                           const std::function<bool(const QString&)>& isInstalled);

// The desktop around the application on an X11 session:
// - frontmost application: the window manager's _NET_ACTIVE_WINDOW, its
//   _NET_WM_PID, the application id of that process, and as name the Name of
//   the desktop entry named by the application id or by a part of WM_CLASS,
//   else the class part of WM_CLASS;
// - running applications: the processes that own the window manager's client
//   windows (windows that do not name their process are left out), in the
//   order of their first window;
// - URLs open with QDesktopServices (the user's default handlers);
// - a file is revealed through org.freedesktop.FileManager1.ShowItems on the
//   session bus, or, without a file manager serving it, by opening its folder;
// - settings pages as settingsCommand() says, started detached;
// - reduce motion: the GNOME setting org.gnome.desktop.interface
//   enable-animations (false means reduce), read through GSettings where its
//   schema is installed, else through the settings portal; false when unknown.
class X11Workspace final : public Workspace {
public:
    // `applicationIdOfProcess` gives the application id of a process, or empty.
    explicit X11Workspace(std::function<QString(qint64 pid)> applicationIdOfProcess = x11::applicationIdOfProcess);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    bool openURL(const QUrl& url) override;
    void revealFile(const QString& path) override;
    void openSettings(const QString& pane, const QString& anchor) override;
    bool reduceMotion() const override;

private:
    RunningApplication describe(const ClientWindow& window) const;

    std::function<QString(qint64)> m_applicationIdOfProcess;
    std::unique_ptr<WindowList> m_windows;
};

} // namespace tandemo::x11
