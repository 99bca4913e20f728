#pragma once

#include <QtGlobal>

#include <optional>

namespace tandemo::x11 {

// The X server time of the user's last action in this process. A window
// manager compares it with the active window's before it lets a window this
// process shows or activates take the focus. Tandemo's two processes (the
// application and its main window's) pass it to each other, so that a window
// one shows in answer to what the user did in the other's (the setup
// assistant after signing in, a menu command) comes to the front.
// Nothing outside an X11 session, or before the user did anything here.
std::optional<quint32> lastUserActionTime();

// Takes `time` as the user's last action in this process when it is later
// than the one known here; nothing outside an X11 session.
void adoptUserActionTime(quint32 time);

} // namespace tandemo::x11
