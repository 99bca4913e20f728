#pragma once

#include "core/shell/AppDelegate.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

namespace tandemo {

class Paths;
class Preferences;
class SoundPlayer;
class Workspace;

namespace webengine {
class ApplicationProfile;
class WebEngineCookieStore;
} // namespace webengine

// The window that hosts the service's web application, as the rest of the
// application sees it. It lives with the web engine in a library of its own
// (tandemo_webapp), loaded when the window is first needed: until then
// nothing of the engine, nor of the OpenGL stack it brings up, is in memory.
class WebAppMainWindow : public QMainWindow, public WebAppWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // Called with true when the window shows and false when it closes.
    std::function<void(bool visible)> onVisibilityChange;

    // The editing commands of the main menu, applied to the page.
    enum class PageAction { undo, redo, cut, copy, paste, selectAll };
    // Does nothing while no page runs.
    virtual void trigger(PageAction action) = 0;
    // Lets go of the page, its profile and the engine's processes while the
    // window is hidden and no download runs; an open dialog of the page is
    // waited for. Does nothing otherwise.
    virtual void releaseEngine() = 0;

signals:
    void downloadStarted();
    // Completed, cancelled or interrupted.
    void downloadFinished();
};

// What the window is made with.
struct WebAppContext {
    const Preferences& preferences;
    const Paths& paths;
    Workspace& workspace;
    SoundPlayer& sounds;
    const webengine::ApplicationProfile& profile;
    // Appended to the engine's own user agent.
    QString userAgentSuffix;
    // Kept current from the engine's reports while an engine runs.
    webengine::WebEngineCookieStore& cookies;
};

// Loads the library and makes the window; nothing, with the reason logged,
// when the library cannot be loaded.
std::unique_ptr<WebAppMainWindow> loadWebAppMainWindow(const WebAppContext& context);

} // namespace tandemo

// The library's one entry point, which loadWebAppMainWindow calls.
extern "C" tandemo::WebAppMainWindow* tandemoMakeWebAppMainWindow(const tandemo::WebAppContext& context);
