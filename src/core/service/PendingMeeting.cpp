/*
 * Keeps pending meetings on disk, one private folder per meeting under Meetings in application
 * support, each holding the audio file and a JSON record. save writes the record through
 * QSaveFile. all collects, oldest first, every meeting whose record parses and whose audio exists.
 * discard renames a folder to a hidden .discarded- name before deleting it, and
 * removeDiscardLeftovers sweeps any such folders later. Dates are stored as seconds relative to
 * referenceDateMSecs, and fromJson rejects a record that lacks a required member or holds an id or
 * date it cannot use.
 */
#include "PendingMeeting.h"

#include "core/service/ServiceRequest.h"
#include "platform/Paths.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace tandemo {

namespace {

constexpr qint64 referenceDateMSecs = 978'307'200'000; // 2001-01-01T00:00:00Z
// Read, write and search for the owner only, which is 0700 on POSIX.
constexpr QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Counted in grapheme clusters by firstCharacters, so an emoji or an accented letter is never
// split.
constexpr qsizetype fileNameTitleLength = 120;
// A meeting's folder while it is being removed.
const QString discardedPrefix = QStringLiteral(".discarded-");

QString recordName() { return QStringLiteral("meeting.json"); }

// Creates `path` and any missing parent; the levels from application support
// down are private to the user (recordings are private), the ones above get
// the usual permissions.
bool makePrivatePath(const Paths& paths, const QString& path) {
    // Both paths are cleaned so that a trailing slash cannot make the prefix test below miss.
    const QString base = QDir::cleanPath(paths.applicationSupport());
    const QString target = QDir::cleanPath(path);
    // An existing directory is accepted as it is, and its permissions are left unchanged.
    if (QFileInfo(target).isDir()) return true;
    QDir dir;
    // The parent of application support is created with the usual permissions, since it is not
    // private.
    if (!dir.mkpath(QFileInfo(base).absolutePath())) return false;
    // A target outside application support gets the usual permissions. The appended '/' keeps a
    // sibling such as ".../SupportX" from matching ".../Support".
    if (target != base && !target.startsWith(base + QLatin1Char('/'))) return dir.mkpath(target);
    QString level = base;
    const QStringList below = target.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // i = -1 handles the base itself first, so application support is created private too. For
    // base A and target A/Meetings/X, this makes A, A/Meetings and A/Meetings/X, each 0700.
    for (qsizetype i = -1; i < below.size(); ++i) {
        if (i >= 0) level += QLatin1Char('/') + below[i];
        // The second isDir check accepts a level that appeared between the first check and mkdir.
        if (!QFileInfo(level).isDir() && !dir.mkdir(level, privateFolder) && !QFileInfo(level).isDir()) return false;
    }
    return true;
}

// Returns the whole text when it has fewer than count graphemes. Otherwise it cuts at the boundary
// after the count-th one, so a decomposed é stays together with its combining mark.
QString firstCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (taken < count && graphemes.toNextBoundary() != -1) ++taken;
    return taken < count ? text : text.left(graphemes.position());
}

// The canonical 36-character form only (either letter case), as the record writes it.
std::optional<QUuid> parseUuid(const QString& text) {
    // The length test rules out the braced form and the other forms QUuid::fromString accepts.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

} // namespace

// One minute after the reference gives 60.0, and dates before it give negative seconds.
double secondsSinceReferenceDate(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    // Beyond ±10^14 s (3 million years) a date means nothing and would overflow.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e14) return std::nullopt;
    // Rounded to the nearest millisecond, so a value written by secondsSinceReferenceDate reads
    // back as the same instant; 60.0004 gives 60000 ms after the reference.
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0)) + referenceDateMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

// Creates the folder on every call so callers can use the path at once, and ignores the result of
// that creation.
QString PendingMeeting::root(const Paths& paths) {
    const QString path = QDir(paths.applicationSupport()).filePath(QStringLiteral("Meetings"));
    makePrivatePath(paths, path);
    return path;
}

QString PendingMeeting::folder(const Paths& paths, const QUuid& id) {
    // Folder names use the upper-case id, the same form toJson writes.
    return QDir(root(paths)).filePath(id.toString(QUuid::WithoutBraces).toUpper());
}

bool PendingMeeting::makeFolder(const Paths& paths, const QUuid& id) {
    return makePrivatePath(paths, folder(paths, id));
}

QString PendingMeeting::audioFile(const Paths& paths) const {
    return QDir(folder(paths)).filePath(QStringLiteral("meeting.m4a"));
}

std::vector<PendingMeeting> PendingMeeting::all(const Paths& paths) {
    const QString rootPath = root(paths);
    std::vector<PendingMeeting> meetings;
    // Hidden entries are listed too, so the discarded prefix must be skipped explicitly.
    const QStringList entries =
        QDir(rootPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (entry.startsWith(discardedPrefix)) continue;
        QFile record(QDir(rootPath).filePath(entry + QLatin1Char('/') + recordName()));
        // A folder without a readable record is skipped, not removed.
        if (!record.open(QIODevice::ReadOnly)) continue;
        auto meeting = fromJson(record.readAll());
        // The record's own id names the recording, whatever its folder is called.
        if (meeting && QFileInfo::exists(meeting->audioFile(paths))) meetings.push_back(std::move(*meeting));
    }
    // stable_sort keeps the directory listing's order among meetings recorded at the same moment,
    // and that listing is unsorted.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const PendingMeeting& a, const PendingMeeting& b) { return a.recordedAt < b.recordedAt; });
    return meetings;
}

void PendingMeeting::save(const Paths& paths) const {
    // Its result is not checked; whether open below succeeds decides whether the record is
    // written.
    makeFolder(paths, id);
    QSaveFile file(QDir(folder(paths)).filePath(recordName()));
    // On a full disk the saved record stays as it was.
    if (file.open(QIODevice::WriteOnly)) commitWhole(file, toJson());
}

// The folder is first renamed out of the way, at once: a crash in the middle
// of removing its files then leaves no recording without its record, which
// nothing would ever deliver or remove.
void PendingMeeting::discard(const Paths& paths) const {
    const QString doomed = QDir(root(paths)).filePath(discardedPrefix + id.toString(QUuid::WithoutBraces).toUpper());
    QDir(doomed).removeRecursively(); // what an earlier crash left
    // If the rename fails, the folder is deleted where it is, which gives up the protection
    // against a crash midway.
    if (!QDir().rename(folder(paths), doomed)) {
        QDir(folder(paths)).removeRecursively();
        return;
    }
    QDir(doomed).removeRecursively();
}

void PendingMeeting::removeDiscardLeftovers(const Paths& paths) {
    const QDir meetings(root(paths));
    // Matches only directories with the discarded prefix, hidden ones included, and deletes each
    // one whole.
    for (const QString& name : meetings.entryList({discardedPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(meetings.filePath(name)).removeRecursively();
}

QString PendingMeeting::fileName(const QLocale& locale, const QTimeZone& zone) const {
    // Slashes become hyphens and colons become dots, so a title "Q3: plan/budget" begins the name
    // as "Q3. plan-budget".
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('.'));
    return firstCharacters(name, fileNameTitleLength) + QStringLiteral(" — ") +
           locale.toString(recordedAt.toTimeZone(zone), QStringLiteral("d MMM yyyy HH.mm")) + QStringLiteral(".m4a");
}

QByteArray PendingMeeting::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), title},
        {QStringLiteral("recordedAt"), secondsSinceReferenceDate(recordedAt)},
        {QStringLiteral("durationSeconds"), durationSeconds},
    };
    // lastError is left out when absent, and fromJson reads a missing lastError back as nothing.
    if (lastError) object.insert(QStringLiteral("lastError"), *lastError);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PendingMeeting> PendingMeeting::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return std::nullopt;
    JsonMembers members(document.object());
    const auto idText = members.text(QLatin1String("id"));
    const auto title = members.text(QLatin1String("title"));
    const auto recordedAt = members.number(QLatin1String("recordedAt"));
    const auto duration = members.number(QLatin1String("durationSeconds"));
    const auto lastError = members.text(QLatin1String("lastError"));
    // lastError alone may be missing; every other member is required.
    if (!members.valid() || !idText || !title || !recordedAt || !duration) return std::nullopt;
    const auto id = parseUuid(*idText);
    const auto date = dateFromReferenceSeconds(*recordedAt);
    // A malformed id, or a date that is not finite or is out of range, rejects the whole record,
    // so all skips that meeting.
    if (!id || !date) return std::nullopt;
    return PendingMeeting{*id, *title, *date, *duration, lastError};
}

} // namespace tandemo
