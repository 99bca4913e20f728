/*
 * Resolves the application's folders from the XDG environment variables with home-relative
 * fallbacks, and finds the path of the running executable.
 */
#include "XdgPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tandemo::xdg {

QString XdgPaths::baseDirectory(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // An empty or relative value is ignored, as the XDG base directory rules ask; for example,
    // XDG_CONFIG_HOME=config falls back to ~/.config.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

QString XdgPaths::applicationSupport() const {
    return baseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Tandemo");
}

QString XdgPaths::logs() const {
    return baseDirectory("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/tandemo");
}

QString XdgPaths::downloads() const {
    // Qt reads user-dirs.dirs (what `xdg-user-dir DOWNLOAD` prints) without a process.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : folder;
}

QString XdgPaths::temporary() const { return QDir::tempPath(); }

QString XdgPaths::executable() const {
    // Without a QCoreApplication, applicationFilePath is not available, so the kernel's
    // /proc/self/exe link is resolved instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace tandemo::xdg
