#pragma once

#include "platform/linux/x11/ProcessApplicationId.h"
#include "platform/linux/xdg/DesktopWorkspace.h"

#include <QString>

#include <functional>
#include <optional>

typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace tandemo::atspi {

// The desktop around the application where no window manager can be asked
// which window is active (a Wayland session):
// - frontmost application: the application whose window the accessibility bus
//   (AT-SPI) shows active, by its process id; its id is the application id of
//   that process, its name the Name of the desktop entry of that id, else the
//   name it gives itself on the bus. This application itself while one of its
//   own windows has the focus. Applications that are not on the bus (a
//   terminal without accessibility) go unseen: then nothing. Reading every
//   application's windows takes milliseconds, and longer while one is busy,
//   so the answer found is kept and followed through the bus's
//   window:activate and window:deactivate events; it is read again once the
//   application it names deactivates its window or ends.
// - running applications: none; the session's window list is read elsewhere.
// - links, files, settings pages and reduce motion as in every Linux session
//   (xdg::DesktopWorkspace).
class AtspiWorkspace final : public xdg::DesktopWorkspace {
public:
    // `applicationIdOfProcess` gives the application id of a process, or empty.
    explicit AtspiWorkspace(std::function<QString(qint64 pid)> applicationIdOfProcess = x11::applicationIdOfProcess);
    ~AtspiWorkspace() override;
    AtspiWorkspace(const AtspiWorkspace&) = delete;
    AtspiWorkspace& operator=(const AtspiWorkspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override { return {}; }

private:
    struct Front {
        qint64 pid = 0;
        QString busName;
    };
    std::optional<Front> front() const;
    static std::optional<Front> readFront();
    static void windowEvent(AtspiEvent* event, void* self);

    std::function<QString(qint64)> m_applicationIdOfProcess;
    AtspiEventListener* m_listener = nullptr;
    // The application in front as last found or announced.
    mutable std::optional<Front> m_front;
};

} // namespace tandemo::atspi
