#pragma once

#include <QString>
#include <QStringList>

namespace tandemo {

// Modal alerts owned by the application itself.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows an application-modal alert and waits for it; answers the index of
    // the button chosen (0 is the first, the default), or -1 when it was
    // closed without a choice (Escape or the window's close button, which
    // choose a button only when it is titled "Cancel" or is the only one). An
    // empty `buttons` gives the platform's single OK button.
    virtual int runModal(const QString& message, const QString& informativeText, const QStringList& buttons) = 0;
};

// How the application appears on the desktop. Linux has no Dock icon to hide:
// the backend records the policy and the taskbar follows the windows anyway.
class AppPresence {
public:
    enum class Policy { regular, accessory };
    virtual ~AppPresence() = default;
    virtual void setPolicy(Policy policy) = 0;
    // Brings the application to the front, ahead of other applications.
    virtual void activate() = 0;
};

} // namespace tandemo
