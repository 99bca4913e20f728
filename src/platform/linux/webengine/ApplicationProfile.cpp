#include "ApplicationProfile.h"

#include <QStandardPaths>

namespace tandemo::webengine {

ApplicationProfile::ApplicationProfile(QString storageName, QString folder)
    : m_storageName(std::move(storageName)), m_folder(folder.isEmpty() ? defaultFolder(m_storageName) : std::move(folder)) {}

QString ApplicationProfile::defaultFolder(const QString& storageName) {
    // As the engine names it, so that sessions kept before carry over.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine/") +
           storageName;
}

CookieDatabase ApplicationProfile::cookieDatabase() const { return {m_folder, true}; }

} // namespace tandemo::webengine
