#pragma once

#include <QObject>
#include <QRegion>

#include <cstdint>

class QSocketNotifier;
class QWindow;
struct xcb_connection_t;

namespace tandemo::x11 {

// Whether a compositing manager runs on the X screen, followed as one starts
// and stops: it owns the selection _NET_WM_CM_S<screen> while it runs.
// Without one, the X server has no translucent windows: what a window leaves
// transparent shows black.
class CompositingManager final : public QObject {
    Q_OBJECT
public:
    explicit CompositingManager(QObject* parent = nullptr);
    ~CompositingManager() override;

    bool isRunning() const { return m_running; }

signals:
    void runningChanged();

private:
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::uint8_t m_selectionNotify = 0;
    bool m_running = false;
};

// A floating panel's window on an X11 desktop, from before it is first shown:
//  - the window manager leaves it alone (override-redirect), so a click on it
//    never moves the keyboard focus or activates this application, and it
//    stays in place on every virtual desktop;
//  - where no compositing manager runs, the window is cut to the outline its
//    view draws (the XShape extension), so no black shows around it.
// Does nothing off X11.
class FloatingPanel final : public QObject {
    Q_OBJECT
public:
    FloatingPanel(QWindow& window, const CompositingManager& compositing);

    // The shape the panel's view shows now, in window coordinates; an empty
    // one (a view showing nothing) keeps the previous cut.
    void setOutline(const QRegion& outline);

private:
    void cut();

    QWindow& m_window;
    const CompositingManager& m_compositing;
    QRegion m_outline;
};

} // namespace tandemo::x11
