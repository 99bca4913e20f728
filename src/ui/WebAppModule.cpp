// The library with the web engine: it makes the main window on the
// application's web profile and keeps the cookie mirror in step with it.
#include "MainWindow.h"
#include "core/shell/WebAppPolicy.h"
#include "platform/linux/webengine/EngineProfile.h"

#include <QWebEngineProfile>

using namespace tandemo;

extern "C" Q_DECL_EXPORT WebAppMainWindow* tandemoMakeWebAppMainWindow(const WebAppContext& context) {
    MainWindow::Profiles profiles{[&profile = context.profile, suffix = context.userAgentSuffix] {
                                      auto engineProfile = webengine::createProfile(profile);
                                      engineProfile->setHttpUserAgent(
                                          WebAppPolicy::userAgent(engineProfile->httpUserAgent(), suffix));
                                      return engineProfile;
                                  },
                                  webengine::releaseProfile};
    auto* window = new MainWindow(std::move(profiles), context.preferences, context.paths, context.workspace,
                                  context.sounds);
    mirrorCookies(*window, context.cookies);
    return window;
}
