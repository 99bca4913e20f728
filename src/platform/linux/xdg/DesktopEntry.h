#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandemo::xdg {

// The "[Desktop Entry]" group of a freedesktop .desktop file: its keys with
// their string values unescaped (\s, \n, \t, \r, \\). Localised keys such as
// "Name[de]" are kept under their full names.
class DesktopEntry {
public:
    // Nothing when the text has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> parse(const QByteArray& text);
    // Nothing when the file cannot be read or has no such group.
    static std::optional<DesktopEntry> read(const QString& path);
    // The file that describes application `applicationId` ("<id>.desktop" in the
    // "applications" folder of $XDG_DATA_HOME, then of each of $XDG_DATA_DIRS);
    // empty when there is none.
    static QString locate(const QString& applicationId);
    // The Name of the first application among `applicationIds` that has a
    // desktop entry with a name (empty ids are skipped); empty when none has.
    static QString applicationName(const QStringList& applicationIds);

    // The unescaped value, or empty when the key is absent.
    QString value(const QString& key) const { return m_values.value(key); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    // "true" in the file (a boolean value).
    bool isTrue(const QString& key) const { return m_values.value(key) == QLatin1String("true"); }

    // One argument of an Exec key, quoted so that any character (space, quote,
    // dollar, backslash, percent, newline …) reaches the program unchanged, and
    // escaped as a string value, ready to be written after "Exec=".
    static QString execArgument(const QString& argument);
    // `value` escaped for a string key (backslash, newline, tab, carriage return).
    static QString escapeValue(const QString& value);

private:
    QHash<QString, QString> m_values;
};

} // namespace tandemo::xdg
