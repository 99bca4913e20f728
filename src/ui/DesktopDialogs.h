#pragma once

#include "platform/Alerts.h"

#include <QPointer>
#include <QWidget>

namespace tandemo {

// Application-modal message boxes.
class WidgetAlerts final : public Alerts {
public:
    int runModal(const QString& message, const QString& informativeText, const QStringList& buttons) override;
};

// Linux has no Dock icon to show or hide: the policy is only recorded, and
// activating raises the main window, which the taskbar follows anyway.
class WidgetPresence final : public AppPresence {
public:
    explicit WidgetPresence(QWidget* mainWindow = nullptr) : m_mainWindow(mainWindow) {}
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    void setPolicy(Policy policy) override { m_policy = policy; }
    Policy policy() const { return m_policy; }
    void activate() override;

private:
    QPointer<QWidget> m_mainWindow;
    Policy m_policy = Policy::regular;
};

} // namespace tandemo
