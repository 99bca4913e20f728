#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tandemo::wayland {

// Every application's toplevel windows as a Wayland compositor lists them to
// a program it lets see them, kept current from the compositor's events on
// the event loop, so reading them asks the compositor nothing.
class WindowList {
public:
    struct Window {
        QString title;
        // As the compositor gives it: the desktop entry's name under Wayland,
        // the window's class under Xwayland.
        QString applicationId;

        bool operator==(const Window&) const = default;
    };

    virtual ~WindowList() = default;

    // Every window the compositor has told all of, in the order it announced them.
    virtual std::vector<Window> windows() const = 0;
    // The titles of the windows of the application `applicationId`, in the
    // catalogue's form (see applicationIdForWindow), in the same order.
    QStringList titlesOf(const QString& applicationId) const;
};

} // namespace tandemo::wayland
