#pragma once

#include "platform/IslandWindow.h"
#include "platform/PanelWindow.h"

#include <QRect>
#include <QStringList>

#include <vector>

namespace tandemo::fakes {

// A floating panel whose alpha animations take their duration in virtual time:
// alpha() reports the target at once, the completion runs when the time has
// passed. `Port` is PanelWindow or IslandWindow.
template <class Port> class VirtualTimePanel : public Port {
public:
    VirtualTimePanel(Scheduler& scheduler, QSize size, bool ignoresMouse)
        : m_scheduler(scheduler), m_size(size), m_ignoresMouse(ignoresMouse) {}

    QSize size() const override { return m_size; }
    void setOrigin(QPoint origin) override {
        m_origin = origin;
        ++placements;
    }
    QPoint origin() const override { return m_origin; }
    QRect frame() const { return {m_origin, m_size}; }
    bool isVisible() const override { return m_visible; }
    void orderFront() override { m_visible = true; }
    void orderOut() override { m_visible = false; }
    double alpha() const override { return m_alpha; }
    void setAlpha(double alpha) override { m_alpha = alpha; }
    void animateAlpha(double alpha, Duration duration, std::function<void()> completion) override {
        m_alpha = alpha;
        animations << QStringLiteral("%1 over %2 ms").arg(alpha).arg(duration.count());
        m_animations.push_back(m_scheduler.after(duration, [completion = std::move(completion)] {
            if (completion) completion();
        }));
    }
    void setIgnoresMouseEvents(bool ignores) override { m_ignoresMouse = ignores; }
    bool ignoresMouseEvents() const override { return m_ignoresMouse; }

    int placements = 0;
    // "1 over 120 ms", "0 over 180 ms" …
    QStringList animations;

protected:
    Scheduler& m_scheduler;
    QSize m_size;
    QPoint m_origin;
    bool m_visible = false;
    double m_alpha = 0;
    bool m_ignoresMouse;
    std::vector<ScheduledWork> m_animations;
};

// The dictation pill's panel: it starts letting clicks through.
class FakePanelWindow final : public VirtualTimePanel<PanelWindow> {
public:
    explicit FakePanelWindow(Scheduler& scheduler, QSize size = {340, 64})
        : VirtualTimePanel(scheduler, size, true) {}
};

} // namespace tandemo::fakes
