#pragma once

#include "core/shell/StatusMenu.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tandemo {

// The status item in the desktop's tray: draws the icon and, every time the
// menu opens, the menu that `menuProvider` builds. Tray hosts show no text
// beside the icon, so the recording clock goes into the tooltip.
class TrayView final : public QObject {
    Q_OBJECT
public:
    explicit TrayView(QObject* parent = nullptr);
    ~TrayView() override;

    std::function<std::vector<StatusMenuItem>()> menuProvider;
    std::function<void(const StatusMenuAction&)> onAction;
    // The menu is about to open: the user may be on the way to one of its items.
    std::function<void()> onMenuOpening;
    // The menu has closed, and the item chosen in it, if any, has been handled.
    std::function<void()> onMenuClosed;

    void setIcon(const StatusIcon& icon);
    bool isAvailable() const;
    // The menu as last drawn, for tests and screenshots.
    QMenu* menu() const { return m_menu.get(); }
    void rebuildMenu();

private:
    void fill(QMenu* menu, const std::vector<StatusMenuItem>& items);

    std::unique_ptr<QMenu> m_menu;
    // The item that shows the recording clock, while the menu has one.
    QPointer<QAction> m_clockAction;
    QSystemTrayIcon* m_tray = nullptr;
};

// The icon's drawing at `size` pixels: a symbol in the tray's text colour, or
// red while something records, dimmed when dictation cannot work.
QPixmap drawStatusIcon(const StatusIcon& icon, int size, const QColor& foreground);

} // namespace tandemo
