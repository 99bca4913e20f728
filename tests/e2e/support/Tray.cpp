#include "Tray.h"

#include "DesktopWindows.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"

#include <X11/keysym.h>

#include <algorithm>

namespace tandemo::testing {

Tray::Tray(DesktopSession& desktop) : m_desktop(desktop) {
    m_host.start(QStringLiteral("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    m_host.waitForStarted();
}

Tray::~Tray() {
    m_host.terminate();
    m_host.waitForFinished(2000);
}

std::optional<AccessibleElement> Tray::openMenu(qint64 pid, QDeadlineTimer deadline) {
    // The menu is found through its announcement, which an application
    // makes only once it has joined the accessibility bus.
    std::optional<QRect> icon;
    if (!processEventsUntil(
            [&] { return (icon = m_desktop.embeddedWindow(hostPid(), pid)).has_value() && isOnAccessibilityBus(pid); },
            deadline))
        return std::nullopt;
    if (!m_desktop.click(icon->center().x(), icon->center().y())) return std::nullopt;
    if (std::optional<AccessibleElement> menu = m_menus.next(pid, std::min(deadline, QDeadlineTimer(3000))))
        return menu;
    // A click on the icon a moment after its menu closed is now and then lost
    // (nothing opens): as a person would, it clicks again. A menu that is on
    // screen but not yet announced (a busy machine) is waited for: clicking
    // again would close it.
    if (!DesktopWindows(m_desktop.display()).popupShown(pid) &&
        !m_desktop.click(icon->center().x(), icon->center().y()))
        return std::nullopt;
    return m_menus.next(pid, deadline);
}

bool Tray::click(const AccessibleElement& menu, const QString& title) {
    for (const AccessibleElement& item : menu.children()) {
        if (!item.name().startsWith(title)) continue;
        const std::optional<QRect> place = item.frame();
        if (place && item.has(AccessibleElement::State::enabled))
            return m_desktop.click(place->center().x(), place->center().y());
    }
    return false;
}

bool Tray::choose(qint64 pid, const QString& title) {
    const std::optional<AccessibleElement> menu = openMenu(pid);
    if (!menu) return false;
    if (click(*menu, title)) return true;
    m_desktop.typeChord({XK_Escape});
    return false;
}

} // namespace tandemo::testing
