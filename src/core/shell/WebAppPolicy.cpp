/*
 * Pure decisions for the web window: which URLs count as the service's own, how navigations, new
 * windows and media requests are handled, and how download names and paths are built.
 */
#include "WebAppPolicy.h"

#include <QFileInfo>

namespace tandemo {

bool WebAppPolicy::isAppURL(const QUrl& url, const QUrl& baseURL) {
    // With no base host, no URL counts as the service's own.
    if (baseURL.host().isEmpty()) return false;
    // A URL with no host, such as a path-only one, counts as the service's own.
    return url.host().isEmpty() || url.host() == baseURL.host();
}

WebAppPolicy::NavigationDecision WebAppPolicy::decideNavigation(const Navigation& navigation, const QUrl& baseURL) {
    if (!navigation.url) return NavigationDecision::allow;
    const QString scheme = navigation.url->scheme().toLower();
    // Checked before the subframe rule, so these schemes open outside even when a frame inside the
    // page follows them.
    if (scheme == u"mailto" || scheme == u"tel" || scheme == u"tg") return NavigationDecision::openExternally;
    if (navigation.inSubframe) return NavigationDecision::allow;
    if (isAppURL(*navigation.url, baseURL)) return NavigationDecision::allow;
    return NavigationDecision::openExternally;
}

WebAppPolicy::NewWindowDecision WebAppPolicy::decideNewWindow(const std::optional<QUrl>& url, const QUrl& baseURL) {
    if (!url || url->isEmpty()) return NewWindowDecision::ignore;
    return isAppURL(*url, baseURL) ? NewWindowDecision::loadInMainView : NewWindowDecision::openExternally;
}

WebAppPolicy::MediaDecision WebAppPolicy::decideMediaAccess(const QUrl& origin, const QUrl& baseURL) {
    // Only the hosts are compared; scheme and port play no part.
    return !baseURL.host().isEmpty() && origin.host() == baseURL.host() ? MediaDecision::grant : MediaDecision::ask;
}

QString WebAppPolicy::safeDownloadName(const QString& suggested) {
    QString name = suggested;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Keeps what follows the last slash. For "a\\b/..x.txt" this is "..x.txt", which later becomes
    // "x.txt". A name ending in a slash leaves nothing and becomes "download".
    name = name.section(QLatin1Char('/'), -1);
    QString cleaned;
    cleaned.reserve(name.size());
    for (QChar c : name)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) cleaned.append(c);
    cleaned = cleaned.trimmed();
    while (cleaned.startsWith(QLatin1Char('.'))) cleaned.remove(0, 1); // no hidden files, no "..", no "."
    return cleaned.isEmpty() ? QStringLiteral("download") : cleaned;
}

QString WebAppPolicy::downloadDestination(const QString& folder, const QString& suggestedName,
                                          const std::function<bool(const QString&)>& exists) {
    const QString name = safeDownloadName(suggestedName);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    QString candidate = prefix + name;
    // Numbering starts at 2. For "report.pdf" the candidates run "report 2.pdf", "report 3.pdf"
    // and so on. "archive.tar.gz" splits into "archive.tar" and "gz", giving "archive.tar 2.gz".
    for (int n = 2; exists(candidate); ++n) {
        candidate = prefix + base + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
    }
    return candidate;
}

QString WebAppPolicy::userAgent(const QString& engineUserAgent, const QString& userAgentSuffix) {
    // The engine's string, a fixed version token and the suffix, joined by single spaces.
    return engineUserAgent + QStringLiteral(" Version/18.0 Safari/605.1.15 ") + userAgentSuffix;
}

} // namespace tandemo
