#include "DesktopEntry.h"

#include "XdgPaths.h"

#include <QFile>
#include <QFileInfo>

namespace tandemo::xdg {

namespace {

QString unescapeValue(const QString& raw) {
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            value.append(c);
            continue;
        }
        QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's': value.append(u' '); break;
        case 'n': value.append(u'\n'); break;
        case 't': value.append(u'\t'); break;
        case 'r': value.append(u'\r'); break;
        case '\\': value.append(u'\\'); break;
        default: value.append(c).append(next); break; // not a string escape: kept for the Exec parser
        }
    }
    return value;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        QString key = line.left(equals).trimmed();
        // The first occurrence counts; a repeated key is an error in the file.
        if (!entry.m_values.contains(key)) entry.m_values.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    if (!sawGroup) return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parse(file.readAll());
}

QString DesktopEntry::locate(const QString& applicationId) {
    if (applicationId.isEmpty() || applicationId.contains(u'/')) return {};
    QStringList roots{XdgPaths::baseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"))};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    roots += dataDirs.split(u':', Qt::SkipEmptyParts);
    for (const QString& root : roots) {
        QString path = root + QStringLiteral("/applications/") + applicationId + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

QString DesktopEntry::execArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted.append(u'\\');
        // A percent sign would start a field code.
        if (c == u'%') quoted.append(u'%');
        quoted.append(c);
    }
    quoted.append(u'"');
    return escapeValue(quoted);
}

QString DesktopEntry::escapeValue(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped.append(QLatin1String("\\\\")); break;
        case '\n': escaped.append(QLatin1String("\\n")); break;
        case '\t': escaped.append(QLatin1String("\\t")); break;
        case '\r': escaped.append(QLatin1String("\\r")); break;
        default: escaped.append(c); break;
        }
    }
    return escaped;
}

QString DesktopEntry::applicationName(const QStringList& applicationIds) {
    for (const QString& id : applicationIds) {
        const QString path = id.isEmpty() ? QString() : locate(id);
        if (path.isEmpty()) continue;
        if (auto entry = read(path); entry && !entry->value(QStringLiteral("Name")).isEmpty())
            return entry->value(QStringLiteral("Name"));
    }
    return {};
}

} // namespace tandemo::xdg
