#pragma once

#include <QQuickView>

#include <memory>

namespace tandemo {

class SetupWindowController;

// The setup assistant's window: 560 × 520, not resizable, titled "Set Up
// Tandemo", centred once. "Done" and the close button only hide it, so the
// next presentation shows the assistant as it was left.
class SetupWindow {
public:
    static constexpr QSize size{560, 520};

    explicit SetupWindow(SetupWindowController& controller);

    QQuickView& view() { return *m_view; }
    // Shows the window in front and gives it the focus.
    void present();

private:
    std::unique_ptr<QQuickView> m_view;
};

} // namespace tandemo
