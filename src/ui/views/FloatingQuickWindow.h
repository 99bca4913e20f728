#pragma once

#include "platform/IslandWindow.h"
#include "platform/PanelWindow.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickView>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tandemo {

// The Qt Quick window behind the floating panels: frameless, translucent, above
// other windows, outside the task bar and window cycling, and never given the
// keyboard focus, so typing stays in the application the user works in.
//
// The window and its scene are made the first time they are needed, most
// often the first show: a panel that never shows costs nothing. Once made,
// they stay for the next show.
class FloatingQuickView {
public:
    explicit FloatingQuickView(QSize size) : m_size(size) {}
    // The scene: `source` with `properties` as the root item's initial
    // properties (its model among them), loaded when the window is made;
    // errors go to the log.
    void load(const QUrl& source, const QVariantMap& properties);

    // The window, made now if it was not yet.
    QQuickView& view();
    bool isMade() const { return m_view != nullptr; }
    // Runs each time the hidden window has just been shown: the desktop's own
    // placement requests (every virtual desktop) go there.
    void setOnShown(std::function<void(QWindow&)> onShown) { m_onShown = std::move(onShown); }

    QSize size() const { return m_size; }
    void setSize(QSize size);
    void setOrigin(QPoint origin);
    QPoint origin() const { return m_view ? m_view->position() : m_origin.value_or(QPoint()); }
    bool isVisible() const { return m_view && m_view->isVisible(); }
    void orderFront();
    void orderOut() {
        if (m_view) m_view->hide();
    }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    void animateAlpha(double alpha, Duration duration, std::function<void()> completion);
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }

private:
    // Stops a running fade and hands back its completion, still to be run.
    std::function<void()> stopAnimation();

    QSize m_size;
    // Where the window goes once made, when it was placed before.
    std::optional<QPoint> m_origin;
    bool m_ignoresMouseEvents = true;
    QUrl m_source;
    QVariantMap m_properties;
    std::unique_ptr<QQuickView> m_view;
    QPointer<QPropertyAnimation> m_animation;
    std::function<void()> m_completion;
    std::function<void(QWindow&)> m_onShown;
    // The opacity the window has or is heading to.
    double m_alpha = 1.0;
};

// A floating panel port carried out by a FloatingQuickView: `Port` is
// PanelWindow (the dictation pill) or IslandWindow (the meeting island, which
// its controller resizes around the island).
template <class Port> class QuickFloatingWindow final : public Port {
public:
    explicit QuickFloatingWindow(QSize size) : m_window(size) {}

    void load(const QUrl& source, const QVariantMap& properties) { m_window.load(source, properties); }
    QQuickView& view() { return m_window.view(); }
    void setOnShown(std::function<void(QWindow&)> onShown) { m_window.setOnShown(std::move(onShown)); }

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
