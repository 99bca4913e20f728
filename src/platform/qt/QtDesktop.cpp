/*
 * Provides the screen and application services on Qt's global objects. The screen queries read
 * QGuiApplication's screens and the cursor. The application calls start detached processes, leave
 * the event loop, or hand quitting to the application's own callback.
 */
#include "QtDesktop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace tandemo {

namespace {
Screen describe(const QScreen* screen) { return Screen{screen->geometry(), screen->availableGeometry()}; }
} // namespace

std::vector<Screen> QtScreens::screens() const {
    std::vector<Screen> result;
    for (const QScreen* screen : QGuiApplication::screens()) result.push_back(describe(screen));
    return result;
}

std::optional<Screen> QtScreens::mainScreen() const {
    // The focused window's screen comes first, then the primary screen; with neither, the result
    // is nullopt.
    const QScreen* screen = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->screen()
                                                           : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return describe(screen);
}

QPoint QtScreens::pointerLocation() const { return QCursor::pos(); }

bool QtApplication::launchDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

void QtApplication::exit() { QCoreApplication::exit(0); }

void QtApplication::terminate() {
    // The quit path runs later from the event loop, not inside the caller, using a copy of the
    // callback taken now; an empty callback does nothing.
    QTimer::singleShot(0, [quit = m_quitRequested] {
        if (quit) quit();
    });
}

} // namespace tandemo
