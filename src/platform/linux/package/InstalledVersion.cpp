/*
 * Reads an installation's version file as JSON and finds where that file lies relative to a
 * program's executable.
 */
#include "InstalledVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tandemo::package {

namespace {

std::optional<QString> text(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // A missing member, null, a number or any other non-string value reads as absent, so {"build":
    // 57} gives no build.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<InstalledVersion> InstalledVersion::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // An empty object still gives a value, with both fields absent.
    return InstalledVersion{text(object, QStringLiteral("version")), text(object, QStringLiteral("build"))};
}

QString InstalledVersion::fileBeside(const QString& executable) {
    // For /opt/tandemo/bin/tandemo this gives /opt/tandemo/share/tandemo/version.json, because
    // cleanPath folds "bin/.." away.
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/tandemo/version.json"));
}

} // namespace tandemo::package
