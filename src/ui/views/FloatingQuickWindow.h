#pragma once

#include "platform/IslandWindow.h"
#include "platform/PanelWindow.h"
#include "platform/qt/PanelSurface.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickView>
#include <QRegion>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include <memory>

namespace tandemo {

// Whether a floating panel takes clicks from the moment it is made.
enum class Clicks { received, passThrough };

// The Qt Quick window behind the floating panels: frameless, translucent, above
// other windows, outside the task bar and window cycling, and never given the
// keyboard focus, so typing stays in the application the user works in.
//
// The window and its scene are made the first time they are needed, most
// often the first show: Qt Quick brings up OpenGL with its first window, which
// a panel that never shows should not cost. Once made, they stay.
class FloatingQuickView {
public:
    FloatingQuickView(QSize size, Clicks clicks) : m_size(size), m_clicks(clicks) {}
    // The view's scene: `source` with `properties` as the root item's initial
    // properties (its model among them), loaded when the window is made;
    // errors go to the log. The view's root item names the shape it shows in
    // its property `outline`: a rounded rectangle (an Item with a `radius`).
    void load(const QUrl& source, const QVariantMap& properties);

    // The window, made now if it was not yet.
    QQuickView& view();
    bool isMade() const { return m_view != nullptr; }
    // Runs once, when the window has just been made and before its scene
    // loads: where what belongs to the window (its title, how the desktop
    // shows it) is set up.
    void setOnMade(std::function<void(FloatingQuickView&)> made) { m_made = std::move(made); }
    // The shape the view shows now, in window coordinates: its outline item,
    // moved, sized and scaled as it is drawn; empty while that item is hidden.
    QRegion outline() const;
    // Runs each time the outline changes, with the new one.
    void setOnOutlineChanged(std::function<void(const QRegion&)> changed) { m_outlineChanged = std::move(changed); }
    // Hands placing, showing and hiding the window to `surface` (a desktop
    // where windows cannot place themselves); made for this view's window.
    void setSurface(std::unique_ptr<PanelSurface> surface);

    QSize size() const { return m_size; }
    void setSize(QSize size);
    void setOrigin(QPoint origin);
    // Where the window is, or where it was placed when the desktop places it.
    QPoint origin() const { return m_surface || !m_view ? m_origin : m_view->position(); }
    bool isVisible() const { return m_view && m_view->isVisible(); }
    void orderFront();
    void orderOut();
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    void animateAlpha(double alpha, Duration duration, std::function<void()> completion);
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_clicks == Clicks::passThrough; }

private:
    // Stops a running fade and hands back its completion, still to be run.
    std::function<void()> stopAnimation();
    void reportOutline();
    // What fades: the window, or its content.
    QObject& faded();

    QSize m_size;
    Clicks m_clicks;
    QUrl m_source;
    QVariantMap m_properties;
    std::function<void(FloatingQuickView&)> m_made;
    std::unique_ptr<QQuickView> m_view;
    // Declared after the view: it goes first, before the window's surface.
    std::unique_ptr<PanelSurface> m_surface;
    QPoint m_origin;
    bool m_placed = false;
    QPointer<QPropertyAnimation> m_animation;
    std::function<void()> m_completion;
    std::function<void(const QRegion&)> m_outlineChanged;
    QRegion m_outline;
    // The opacity the window has or is heading to.
    double m_alpha = 1.0;
};

// A floating panel port carried out by a FloatingQuickView: `Port` is
// PanelWindow (the dictation pill) or IslandWindow (the meeting island, which
// its controller resizes around the island).
template <class Port> class QuickFloatingWindow final : public Port {
public:
    QuickFloatingWindow(QSize size, Clicks clicks) : m_window(size, clicks) {}

    void load(const QUrl& source, const QVariantMap& properties) { m_window.load(source, properties); }
    QQuickView& view() { return m_window.view(); }
    QRegion outline() const { return m_window.outline(); }
    void setOnOutlineChanged(std::function<void(const QRegion&)> changed) {
        m_window.setOnOutlineChanged(std::move(changed));
    }
    void setSurface(std::unique_ptr<PanelSurface> surface) { m_window.setSurface(std::move(surface)); }
    bool isMade() const { return m_window.isMade(); }
    void setOnMade(std::function<void(FloatingQuickView&)> made) { m_window.setOnMade(std::move(made)); }

    QSize size() const override { return m_window.size(); }
    void setOrigin(QPoint origin) override { m_window.setOrigin(origin); }
    QPoint origin() const override { return m_window.origin(); }
    bool isVisible() const override { return m_window.isVisible(); }
    void orderFront() override { m_window.orderFront(); }
    void orderOut() override { m_window.orderOut(); }
    double alpha() const override { return m_window.alpha(); }
    void setAlpha(double alpha) override { m_window.setAlpha(alpha); }
    void animateAlpha(double alpha, Duration duration, std::function<void()> completion) override {
        m_window.animateAlpha(alpha, duration, std::move(completion));
    }
    void setIgnoresMouseEvents(bool ignores) override { m_window.setIgnoresMouseEvents(ignores); }
    bool ignoresMouseEvents() const override { return m_window.ignoresMouseEvents(); }

    // The island's controller resizes its panel (IslandWindow::setSize).
    void setSize(QSize size) { m_window.setSize(size); }

private:
    FloatingQuickView m_window;
};

// The dictation pill's panel.
using QuickPanelWindow = QuickFloatingWindow<PanelWindow>;
// The meeting island's panel.
using QuickIslandWindow = QuickFloatingWindow<IslandWindow>;

} // namespace tandemo
