/*
 * Holds at most one failed recording at a fixed path in the application support folder, with its
 * identifier stored in preferences under failedTakeId. load needs both parts, and a file younger
 * than maximumAge (86,400,000 ms); a modification time that cannot be read skips the age check.
 * keep moves a new take in through an .incoming file, so a failed move leaves the older take as it
 * was. discard and clear remove the file and the identifier together.
 */
#include "FailedTake.h"

#include "core/foundation/Config.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tandemo {

FailedTake::FailedTake(const Paths& paths, Preferences& preferences, const Clock& clock)
    : m_paths(paths), m_preferences(preferences), m_clock(clock) {}

QString FailedTake::file() const {
    const QString folder = m_paths.applicationSupport();
    // Owner-only permissions are set only when the folder had to be created here.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        // Recordings are private.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QDir(folder).filePath(QStringLiteral("failed-take.m4a"));
}

bool FailedTake::isKeptFile(const QString& file) const {
    // Absolute paths are compared, so a relative path to the kept file still counts as the kept
    // take.
    return QFileInfo(file).absoluteFilePath() == QFileInfo(this->file()).absoluteFilePath();
}

std::optional<FailedTake::Take> FailedTake::load() const {
    const QFileInfo info(file());
    if (!info.exists()) return std::nullopt;
    const auto text = m_preferences.stringValue(PreferenceKey::failedTakeId);
    if (!text) return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull()) return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (modified.isValid() && modified.msecsTo(m_clock.now()) > maximumAge.count()) {
        clear();
        return std::nullopt;
    }
    return Take{info.absoluteFilePath(), id};
}

bool FailedTake::keep(const QString& file, const QUuid& id) const {
    if (isKeptFile(file)) return true;
    // Moved in beside the kept take first, so a take that cannot be moved
    // leaves the older one intact.
    const QString kept = this->file();
    const QString incoming = kept + QStringLiteral(".incoming");
    // A leftover .incoming file from an interrupted earlier keep would make the rename fail, so it
    // goes first.
    QFile::remove(incoming);
    if (!QFile::rename(file, incoming)) {
        // Across file systems the move is a copy, which a full disk cuts short.
        QFile::remove(incoming);
        QFile::remove(file);
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the older take must be removed before
    // the new one takes its place.
    QFile::remove(kept);
    if (QFile::rename(incoming, kept)) {
        // The identifier is stored uppercase without braces, a form that QUuid::fromString in load
        // parses.
        m_preferences.setValue(PreferenceKey::failedTakeId, id.toString(QUuid::WithoutBraces).toUpper());
        return true;
    }
    // The older take is already gone by here, so its identifier goes too and load finds nothing.
    QFile::remove(incoming);
    m_preferences.remove(PreferenceKey::failedTakeId);
    return false;
}

void FailedTake::discard(const QString& file) const {
    if (isKeptFile(file))
        clear();
    else
        QFile::remove(file);
}

void FailedTake::clear() const {
    QFile::remove(file());
    m_preferences.remove(PreferenceKey::failedTakeId);
}

} // namespace tandemo
