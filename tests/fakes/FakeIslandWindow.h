#pragma once

#include "platform/IslandWindow.h"

#include <QRect>

#include <vector>

namespace tandemo::fakes {

// An island window whose fades take their duration in virtual time: alpha()
// reports the target at once; the completion runs when the time has passed.
class FakeIslandWindow final : public IslandWindow {
public:
    explicit FakeIslandWindow(Scheduler& scheduler, QSize size = {256, 72}) : m_scheduler(scheduler), m_size(size) {}

    QSize size() const override { return m_size; }
    void setSize(QSize size) override { m_size = size; }
    void setOrigin(QPoint origin) override { m_origin = origin; }
    QPoint origin() const override { return m_origin; }
    QRect frame() const { return {m_origin, m_size}; }
    bool isVisible() const override { return m_visible; }
    void orderFront() override { m_visible = true; }
    void orderOut() override { m_visible = false; }
    double alpha() const override { return m_alpha; }
    void setAlpha(double alpha) override { m_alpha = alpha; }
    void animateAlpha(double alpha, Duration duration, std::function<void()> completion) override {
        m_alpha = alpha;
        m_animations.push_back(m_scheduler.after(duration, [completion = std::move(completion)] {
            if (completion) completion();
        }));
    }
    void setIgnoresMouseEvents(bool ignores) override { m_ignoresMouse = ignores; }
    bool ignoresMouseEvents() const override { return m_ignoresMouse; }

private:
    Scheduler& m_scheduler;
    QSize m_size;
    QPoint m_origin;
    bool m_visible = false;
    double m_alpha = 0;
    bool m_ignoresMouse = false;
    std::vector<ScheduledWork> m_animations;
};

} // namespace tandemo::fakes
