#pragma once

#include "AccessibleTree.h"

#include <QProcess>

namespace tandemo::testing {

class DesktopSession;

// The system tray of a private desktop (trayer, at the top right) and the
// status menus of the applications in it, used with the mouse. Create it
// before the application: an application asks at start which accessibility
// announcements anyone listens to, and the menus are found through those.
class Tray {
public:
    explicit Tray(DesktopSession& desktop);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    bool isRunning() const { return m_host.state() == QProcess::Running; }
    qint64 hostPid() const { return m_host.processId(); }

    // Clicks the icon of application `pid` and answers the menu that opens.
    std::optional<AccessibleElement> openMenu(qint64 pid, QDeadlineTimer deadline = QDeadlineTimer(15000));
    // Clicks the item of `menu` whose title begins with `title`; false when
    // there is no such item that can be chosen.
    bool click(const AccessibleElement& menu, const QString& title);
    // Opens the menu and clicks the item whose title begins with `title`.
    // False when the menu or such an item did not show (the menu is closed).
    bool choose(qint64 pid, const QString& title);

private:
    DesktopSession& m_desktop;
    QProcess m_host;
    ShownPopupMenus m_menus;
};

} // namespace tandemo::testing
