/*
 * Keeps a map from keys to typed values in one JSON file, reading it lazily and writing it whole.
 * Reads (value, keys, remove) first call reloadIfChanged, which compares a stat-based stamp of the
 * file (device, inode, size, nanosecond modification time) with the one last seen, and parses
 * again only when they differ. Writes go through change, which takes a lock file, reloads, moves
 * an unreadable file aside, applies the edit to a copy and replaces the file through QSaveFile.
 * Only after a successful commit do the cached map and stamp take the new state. encode and decode
 * wrap each value in a one-member object whose key names its type.
 */
#include "JsonFilePreferences.h"

#include "XdgPaths.h"

#include "log/Log.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace tandemo::xdg {

namespace {

// These four tags are the only member names an entry object may carry; decode rejects any other
// name.
constexpr auto boolTag = QLatin1String("bool");
constexpr auto intTag = QLatin1String("int");
constexpr auto doubleTag = QLatin1String("double");
constexpr auto stringTag = QLatin1String("string");

// The value goes under the tag of the alternative it holds; anything that is not bool, qint64 or
// double is read with std::get<QString>.
QJsonObject encode(const PreferenceValue& value) {
    QJsonObject entry;
    if (auto b = std::get_if<bool>(&value)) entry.insert(boolTag, *b);
    else if (auto n = std::get_if<qint64>(&value)) entry.insert(intTag, *n);
    else if (auto x = std::get_if<double>(&value)) entry.insert(doubleTag, *x);
    else entry.insert(stringTag, std::get<QString>(value));
    return entry;
}

// Accepts only an object with exactly one member whose tag matches the JSON type of its value;
// anything else gives nullopt, and reloadIfChanged then treats the whole file as corrupt.
std::optional<PreferenceValue> decode(const QJsonValue& json) {
    if (!json.isObject() || json.toObject().size() != 1) return std::nullopt;
    const QJsonObject entry = json.toObject();
    const QString tag = entry.begin().key();
    const QJsonValue v = entry.begin().value();
    if (tag == boolTag && v.isBool()) return v.toBool();
    // JSON numbers come back as double, so an int entry is accepted only if the double survives
    // the round trip: 3.0 gives 3, while 3.5 truncates to 3, compares unequal to 3.5 and is
    // rejected.
    if (tag == intTag && v.isDouble()) {
        const double d = v.toDouble();
        const auto n = static_cast<qint64>(d);
        if (static_cast<double>(n) == d) return n;
        return std::nullopt;
    }
    if (tag == doubleTag && v.isDouble()) return v.toDouble();
    if (tag == stringTag && v.isString()) return v.toString();
    return std::nullopt;
}

} // namespace

JsonFilePreferences::JsonFilePreferences(QString filePath) : m_filePath(std::move(filePath)) {}

QString JsonFilePreferences::defaultFilePath() {
    return XdgPaths::baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/tandemo/defaults.json");
}

// A failed stat, such as for a missing file, yields the default stamp with exists false and every
// other field zero, so two misses in a row compare equal and cause no reload.
JsonFilePreferences::FileStamp JsonFilePreferences::stampOnDisk() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0) return {};
    // The modification time is folded into nanoseconds: 5 s and 200 ns give 5000000200.
    return FileStamp{true,
                     static_cast<quint64>(info.st_dev),
                     static_cast<quint64>(info.st_ino),
                     static_cast<qint64>(info.st_size),
                     static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Const because reads call it; it touches only the mutable cache members. The first call loads
// because m_loadedOnce is false. Later calls parse again only when the stamp differs, so both a
// file replaced by another process (new inode) and one rewritten in place (new size or time) are
// read again.
void JsonFilePreferences::reloadIfChanged() const {
    const FileStamp stamp = stampOnDisk();
    if (m_loadedOnce && stamp == m_stamp) return;
    m_loadedOnce = true;
    m_stamp = stamp;
    // The cache is cleared before anything is read, so a missing, unreadable or corrupt file all
    // leave an empty map.
    m_values.clear();
    m_unreadable = false;
    // A missing file just means no preferences: m_unreadable stays false, so the next write
    // creates the file without moving anything aside.
    if (!stamp.exists) return;

    QFile file(m_filePath);
    // A file that exists but cannot be opened is marked unreadable, so change moves it aside
    // instead of replacing it.
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        Log::write(QStringLiteral("preferences: cannot read %1 (%2), using no preferences")
                       .arg(m_filePath, file.errorString()));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Entries are decoded into a local map first, so a file with one bad entry contributes none of
    // its entries rather than a partial set.
    Values values;
    bool understood = error.error == QJsonParseError::NoError && document.isObject();
    if (understood) {
        const QJsonObject object = document.object();
        // The loop stops at the first entry that decode rejects.
        for (auto it = object.begin(); it != object.end() && understood; ++it) {
            if (auto v = decode(it.value())) values.emplace(it.key(), *v);
            else understood = false;
        }
    }
    if (!understood) {
        m_unreadable = true;
        Log::write(QStringLiteral("preferences: %1 is corrupt, using no preferences").arg(m_filePath));
        return;
    }
    m_values = std::move(values);
}

// The cache is refreshed before the lookup; a key absent from the file gives nullopt, and so does
// every key while the file is corrupt.
std::optional<PreferenceValue> JsonFilePreferences::value(const QString& key) const {
    reloadIfChanged();
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

QStringList JsonFilePreferences::keys() const {
    reloadIfChanged();
    QStringList result;
    // Keys come out in std::map order, sorted by QString comparison.
    for (const auto& entry : m_values) result << entry.first;
    return result;
}

std::optional<PreferenceValue> JsonFilePreferences::foreignValue(const QString& domain, const QString& key) const {
    // Linux keyboards have no Globe key setting: the key does nothing else,
    // which the keyboard domain states as usage 0 ("Do Nothing").
    if (domain == u"com.apple.HIToolbox" && key == u"AppleFnUsageType") return qint64(0);
    return std::nullopt;
}

void JsonFilePreferences::setValue(const QString& key, const PreferenceValue& value) {
    // The assignment runs inside change, against the map reloaded under the lock, so keys another
    // process wrote in the meantime are kept.
    change([&](Values& values) { values[key] = value; });
}

void JsonFilePreferences::remove(const QString& key) {
    reloadIfChanged();
    // Removing an absent key writes nothing, unless the file is unreadable; then change still
    // runs, moves the file aside and writes an empty object in its place.
    if (!m_unreadable && m_values.find(key) == m_values.end()) return;
    change([&](Values& values) { values.erase(key); });
}

// Picks the first free name among path.corrupt, path.corrupt-2, path.corrupt-3 and so on, so an
// earlier moved-aside file is not replaced.
void JsonFilePreferences::moveUnreadableFileAside() {
    QString aside = m_filePath + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = m_filePath + QStringLiteral(".corrupt-%1").arg(n);
    if (QFile::rename(m_filePath, aside))
        Log::write(QStringLiteral("preferences: moved unreadable %1 aside to %2").arg(m_filePath, aside));
    else
        Log::write(QStringLiteral("preferences: could not move unreadable %1 aside").arg(m_filePath));
}

void JsonFilePreferences::change(const std::function<void(Values&)>& edit) {
    // The folder is created before locking because the lock file sits beside the preferences file
    // and cannot be made without it.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        Log::write(QStringLiteral("preferences: cannot create %1").arg(folder));
        return;
    }
    // The folder is set to owner-only access on each write, matching the owner-only file.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Another process (the defaults tool, a second instance) may write at the same
    // time: read, change and replace under one lock so neither loses a key.
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    // A lock older than 10 seconds counts as stale and may be taken over; tryLock waits up to 5
    // seconds, and on failure the edit is dropped with only a log line.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        Log::write(QStringLiteral("preferences: %1 is locked, value not saved").arg(m_filePath));
        return;
    }
    // Reloading after the lock is held makes the edit start from what is on disk now, not from a
    // cache another writer may have outdated.
    reloadIfChanged();
    if (m_unreadable) {
        moveUnreadableFileAside();
        // If the rename failed, the unreadable file is still there, so the edit is given up.
        if (QFileInfo::exists(m_filePath)) return; // never overwrite what we could not read
        m_unreadable = false;
    }

    // The edit works on a copy, so the cache keeps its old contents if the write fails.
    Values values = m_values;
    edit(values);
    QJsonObject object;
    for (const auto& [key, value] : values) object.insert(key, encode(value));

    // QSaveFile writes a temporary file and renames it over the target on commit, so readers see
    // either the old file or the new one whole; the rename also gives a new inode, which other
    // instances' stamps notice.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::write(QStringLiteral("preferences: cannot write %1 (%2)").arg(m_filePath, file.errorString()));
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!commitWhole(file, QJsonDocument(object).toJson(QJsonDocument::Indented))) {
        Log::write(QStringLiteral("preferences: cannot write %1 (%2)").arg(m_filePath, file.errorString()));
        return;
    }
    m_values = std::move(values);
    // The stamp is taken from the new file, so the next read does not parse again what was just
    // written.
    m_stamp = stampOnDisk();
}

} // namespace tandemo::xdg
