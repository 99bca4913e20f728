#pragma once

#include "FakePanelWindow.h"

namespace tandemo::fakes {

// The meeting island's panel, resized by its controller.
class FakeIslandWindow final : public VirtualTimePanel<IslandWindow> {
public:
    explicit FakeIslandWindow(Scheduler& scheduler, QSize size = {256, 72})
        : VirtualTimePanel(scheduler, size, false) {}

    void setSize(QSize size) override { m_size = size; }
};

} // namespace tandemo::fakes
