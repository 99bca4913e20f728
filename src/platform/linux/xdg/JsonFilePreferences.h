#pragma once

#include "platform/Preferences.h"

#include <functional>
#include <map>

namespace tandemo::xdg {

// The preferences domain as one JSON file, by default
// $XDG_CONFIG_HOME/tandemo/defaults.json. Each value keeps its type:
//   { "hotkey": { "string": "fn" }, "setupShown": { "bool": true },
//     "count": { "int": 3 }, "gain": { "double": 0.5 } }
// The file is replaced atomically with mode 0600 under a lock file, and re-read
// whenever another process has replaced it. A file that cannot be read or
// understood reads as empty and is moved aside (never overwritten) before the
// next write; both events are logged.
class JsonFilePreferences final : public Preferences {
public:
    explicit JsonFilePreferences(QString filePath = defaultFilePath());

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    std::optional<PreferenceValue> value(const QString& key) const override;
    void setValue(const QString& key, const PreferenceValue& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    // Other domains do not exist on Linux, except that the keyboard's Globe key
    // usage reads as "does nothing" (0).
    std::optional<PreferenceValue> foreignValue(const QString& domain, const QString& key) const override;

private:
    struct FileStamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    using Values = std::map<QString, PreferenceValue>;

    FileStamp stampOnDisk() const;
    void reloadIfChanged() const;
    void change(const std::function<void(Values&)>& edit);
    void moveUnreadableFileAside();

    QString m_filePath;
    mutable Values m_values;
    mutable FileStamp m_stamp;
    mutable bool m_loadedOnce = false;
    mutable bool m_unreadable = false;
};

} // namespace tandemo::xdg
