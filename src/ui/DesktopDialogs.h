#pragma once

#include "platform/Alerts.h"

namespace tandemo {

// Application-modal message boxes.
class WidgetAlerts final : public Alerts {
public:
    int runModal(const QString& message, const QString& informativeText, const QStringList& buttons) override;
};

// Linux has no Dock icon to show or hide, and no application to bring
// forward as a whole: the policy is only recorded, and each window comes
// forward by itself as it is shown (the main window through showAndActivate,
// the setup assistant as it is presented). Activating does nothing more: the
// main window lives in another process, and raising it here would cover a
// window this one has just shown.
class WidgetPresence final : public AppPresence {
public:
    void setPolicy(Policy policy) override { m_policy = policy; }
    Policy policy() const { return m_policy; }
    void activate() override {}

private:
    Policy m_policy = Policy::regular;
};

} // namespace tandemo
