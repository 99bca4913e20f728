#pragma once

#include "platform/Application.h"
#include "platform/Screens.h"

#include <functional>

namespace tandemo {

// The displays as Qt sees them.
class QtScreens final : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QPoint pointerLocation() const override;
};

// Processes and quitting through Qt.
class QtApplication final : public Application {
public:
    // `quitRequested` runs the application's own quit path (which may ask first).
    explicit QtApplication(std::function<void()> quitRequested) : m_quitRequested(std::move(quitRequested)) {}
    bool launchDetached(const QString& program, const QStringList& arguments) override;
    void terminate() override;
    // Leaves the event loop without asking the windows: a window that only
    // hides when closed must not hold the quit back.
    void exit() override;

private:
    std::function<void()> m_quitRequested;
};

} // namespace tandemo
