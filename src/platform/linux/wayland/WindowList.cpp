/*
 * Filters windows() by application id converted to the catalogue's form, keeping the compositor's
 * order; an empty id yields no titles instead of matching unconvertible ones.
 */
#include "WindowList.h"

#include "platform/linux/ApplicationIds.h"

namespace tandemo::wayland {

QStringList WindowList::titlesOf(const QString& applicationId) const {
    QStringList titles;
    if (applicationId.isEmpty()) return titles;
    for (const Window& window : windows())
        if (applicationIdForWindow(window.applicationId) == applicationId) titles << window.title;
    return titles;
}

} // namespace tandemo::wayland
