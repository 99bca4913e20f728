#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tandemo {

// The rules that keep the web application's window confined to the service.
// Pure functions of their inputs; the web view backend only carries them out.
namespace WebAppPolicy {

// True when `url` has no host, or its host is the service's host exactly.
// False for every URL when the service address has no host.
bool isAppURL(const QUrl& url, const QUrl& baseURL);

enum class NavigationDecision { allow, openExternally };

// A navigation the page is about to make.
struct Navigation {
    std::optional<QUrl> url;
    // True when a frame inside the page navigates, not the main frame.
    bool inSubframe = false;
};

// mailto:, tel: and tg: links (any letter case) and main-frame navigations to
// another host open outside; frames inside the page may load anything.
NavigationDecision decideNavigation(const Navigation& navigation, const QUrl& baseURL);

enum class NewWindowDecision { ignore, loadInMainView, openExternally };
// A link with target _blank or a window.open(): never a second window.
NewWindowDecision decideNewWindow(const std::optional<QUrl>& url, const QUrl& baseURL);

enum class MediaDecision { grant, ask };
// The service's own pages may use the microphone and camera without a prompt;
// any other origin makes the user decide. Nothing is refused outright.
MediaDecision decideMediaAccess(const QUrl& origin, const QUrl& baseURL);

// A suggested download name reduced to a plain file name: no folders, no "."
// or "..", no control characters; "download" when nothing is left.
QString safeDownloadName(const QString& suggested);

// Where a download goes in `folder`: the safe name, or "name 2.ext", "name
// 3.ext" … when that is taken. Nothing is ever overwritten.
QString downloadDestination(const QString& folder, const QString& suggestedName,
                            const std::function<bool(const QString& path)>& exists);

// The web view's user agent: the engine's own, then the application's product
// token after a Safari-like version.
QString userAgent(const QString& engineUserAgent, const QString& userAgentSuffix);

} // namespace WebAppPolicy

} // namespace tandemo
