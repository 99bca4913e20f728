#pragma once

class QWindow;

namespace tandemo::x11 {

// Asks the window manager to show `window` on every virtual desktop (EWMH:
// the "all desktops" desktop and the sticky state) and to leave it out of the
// task bar and the pager. The window manager forgets this when a window is
// hidden, so call it each time the window has been shown. Does nothing off X11.
void showOnEveryDesktop(QWindow& window);

} // namespace tandemo::x11
