// Finalisation and recovery of recordings: mixing the tracks into one file,
// saving the pending-meeting record, and finishing at launch what a quit or a
// crash interrupted.

#include "core/foundation/Async.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingMixer.h"
#include "log/Log.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace tandemo {

namespace {

// The names used inside one recording's folder: the two raw tracks and tracks.json that recovery
// reads, the mixed meeting.m4a, and the meeting.json that recordSaved reads back as the
// pending-meeting record.
const QString micFile = QStringLiteral("mic.aac");
const QString systemFile = QStringLiteral("system.aac");
const QString tracksFile = QStringLiteral("tracks.json");
const QString mixFile = QStringLiteral("meeting.m4a");
const QString recordFile = QStringLiteral("meeting.json");

// An optional date member: absent or null is none; any other non-number spoils the object.
bool readOptionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& date) {
    // Absent or null leaves `date` untouched and succeeds. A number that dateFromReferenceSeconds
    // cannot turn into a date fails the whole object, as does a string or any other type.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble()) return false;
    date = dateFromReferenceSeconds(value.toDouble());
    return date.has_value();
}

// Whether the folder's "meeting.json" reads back as the record of `id`.
bool recordSaved(const QString& folder, const QUuid& id) {
    // A missing or unreadable file, JSON that PendingMeeting::fromJson rejects, and a record for a
    // different id all count as not saved. Both mixAndSave and recoverInterrupted make their
    // decisions on this answer.
    QFile file(QDir(folder).filePath(recordFile));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const std::optional<PendingMeeting> record = PendingMeeting::fromJson(file.readAll());
    return record && record->id == id;
}

} // namespace

// Dates are written as seconds since the reference date. Each track's start is written only when
// that track exists, so on reading back a missing key means "no such track" and does not make the
// object fail.
QByteArray MeetingController::Tracks::toJson() const {
    QJsonObject object{
        {QStringLiteral("title"), title},
        {QStringLiteral("startedAt"), secondsSinceReferenceDate(startedAt)},
    };
    if (micStartedAt) object.insert(QStringLiteral("micStartedAt"), secondsSinceReferenceDate(*micStartedAt));
    if (systemStartedAt) object.insert(QStringLiteral("systemStartedAt"), secondsSinceReferenceDate(*systemStartedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Any failure gives nothing: a document that is not an object, a title that is not a string, a
// start that is not a number or cannot be converted, or a bad optional start. recoverInterrupted
// then leaves that folder alone.
std::optional<MeetingController::Tracks> MeetingController::Tracks::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue startedAt = object.value(QStringLiteral("startedAt"));
    if (!title.isString() || !startedAt.isDouble()) return std::nullopt;
    Tracks tracks;
    tracks.title = title.toString();
    const std::optional<QDateTime> start = dateFromReferenceSeconds(startedAt.toDouble());
    if (!start) return std::nullopt;
    tracks.startedAt = *start;
    if (!readOptionalDate(object, QStringLiteral("micStartedAt"), tracks.micStartedAt) ||
        !readOptionalDate(object, QStringLiteral("systemStartedAt"), tracks.systemStartedAt))
        return std::nullopt;
    return tracks;
}

QCoro::Task<> MeetingController::finalize(QString folder, QUuid id, QString title, QDateTime startedAt,
                                          std::optional<QDateTime> micStart, std::optional<QDateTime> systemStart,
                                          double duration, bool recovered) {
    // Counted until the task ends, however it ends: the session's end waits for it.
    QPointer<MeetingController> self(this);
    // savingChanged is emitted only on the 0→1 edge here, and on the 1→0 edge by the guard. Two
    // overlapping finalisations therefore emit it once when the first starts and once when the
    // last ends. The guard captures the QPointer, so a controller destroyed mid-task is not
    // touched when the frame unwinds.
    if (++m_saving == 1) emit savingChanged();
    const auto counted = qScopeGuard([self] {
        if (self && --self->m_saving == 0) emit self->savingChanged();
    });
    co_await mixAndSave(std::move(folder), id, std::move(title), std::move(startedAt), std::move(micStart),
                        std::move(systemStart), duration, recovered);
}

QCoro::Task<> MeetingController::mixAndSave(QString folder, QUuid id, QString title, QDateTime startedAt,
                                            std::optional<QDateTime> micStart, std::optional<QDateTime> systemStart,
                                            double duration, bool recovered) {
    QPointer<MeetingController> self(this);
    const QDir dir(folder);
    std::vector<MeetingMixer::Track> tracks;
    // A track enters the mix only if it has a start time. With neither track the list is empty,
    // and mix then reports "Nothing was recorded".
    if (micStart) tracks.push_back({dir.filePath(micFile), *micStart});
    if (systemStart) tracks.push_back({dir.filePath(systemFile), *systemStart});
    const PendingMeeting record{id, title, startedAt, duration, std::nullopt};

    // The record is built before the await but written only after a successful mix. A folder with
    // tracks.json but no record therefore stays recoverable.
    const std::optional<CoreAudio::Failure> failure = co_await MeetingMixer::mix(std::move(tracks), dir.filePath(mixFile));
    if (!self) co_return;

    if (failure) {
        Log::write(QStringLiteral("meeting: mix failed ") + failure->text());
        showUnlessRecording(island::Message{QStringLiteral("Couldn't save the recording"), true}, messageDuration);
        // Only a fresh recording shorter than shortestKeptSeconds is deleted after a failed mix. A
        // longer or recovered one keeps its raw tracks and tracks.json, so recoverInterrupted
        // mixes it again at a later launch.
        if (!recovered && duration < shortestKeptSeconds) QDir(folder).removeRecursively();
        refreshPending();
        co_return;
    }

    // The record is checked by reading it back from disk rather than by anything save reports.
    record.save(m_ports.paths);
    // The raw tracks are the only copy until the record is on disk: without it
    // the meeting would be neither pending nor recoverable.
    if (!recordSaved(folder, id)) {
        Log::write(QStringLiteral("meeting: save failed ") + canonicalId(id));
        showUnlessRecording(island::Message{QStringLiteral("Couldn't save the recording"), true}, messageDuration);
        refreshPending();
        co_return;
    }
    // The raw files are deleted only once the record reads back. A failed removal is ignored.
    for (const QString& raw : {micFile, systemFile, tracksFile}) QFile::remove(dir.filePath(raw));
    // The duration is truncated to whole seconds for the log, e.g. 2550.9 is written as 2550.
    Log::write(QStringLiteral("meeting: saved %1 %2s").arg(canonicalId(id)).arg(static_cast<long long>(duration)));
    refreshPending();
}

void MeetingController::recoverInterrupted() {
    PendingMeeting::removeDiscardLeftovers(m_ports.paths);
    const QDir root(PendingMeeting::root(m_ports.paths));
    // Entries are filtered by name below, so hidden and system entries are listed too and order
    // does not matter.
    const QStringList entries =
        root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        // Only the names recordings get: the record and its recording are
        // found under the canonical name of the id.
        const QUuid id = QUuid::fromString(name);
        // Names that do not parse as an id, the null id, and names not spelled exactly as
        // canonicalId spells the id are all skipped.
        if (id.isNull() || name != canonicalId(id)) continue;
        QDir entry(root.filePath(name));
        // There are three cases for a folder that has the mix. With a readable record it is done.
        // Without a record and without raw tracks there is nothing to mix again, so it is skipped.
        // Without a record but with raw tracks it falls through to be mixed again. A folder
        // without the mix always falls through.
        const bool hasRawTrack = entry.exists(micFile) || entry.exists(systemFile);
        // Mixed already. Without a readable record but with its tracks, the
        // save was cut short: mix again.
        if (entry.exists(mixFile) && (recordSaved(entry.path(), id) || !hasRawTrack)) continue;

        QFile file(entry.filePath(tracksFile));
        // Without a readable tracks.json the start times are unknown, so the folder is left as it
        // is.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const std::optional<Tracks> tracks = Tracks::fromJson(file.readAll());
        if (!tracks) continue;
        // A mix cut short leaves its unfinished output beside the tracks.
        for (const QString& partial : entry.entryList({mixFile + QStringLiteral(".partial-*")}, QDir::Files | QDir::Hidden))
            entry.remove(partial);

        Log::write(QStringLiteral("meeting: recovering ") + canonicalId(id));
        std::optional<QDateTime> end;
        // The end of an interrupted recording is estimated as the latest modification time of the
        // raw tracks that still exist.
        for (const QString& raw : {micFile, systemFile}) {
            const QFileInfo info(entry.filePath(raw));
            if (!info.exists()) continue;
            const QDateTime modified = info.lastModified().toUTC();
            if (modified.isValid() && (!end || modified > *end)) end = modified;
        }
        // For example, a start of 10:00:00 and a mic file last modified at 10:42:30 give 2550 s.
        // With no raw track the end is the start, giving 0. An end before the start is clamped to
        // 0.
        const double duration = std::max(0.0, double(tracks->startedAt.msecsTo(end.value_or(tracks->startedAt))) / 1000.0);
        // Each folder gets its own task, so several recoveries may run at the same time.
        startTask(recover(entry.path(), id, *tracks, duration));
    }
}

QCoro::Task<> MeetingController::recover(QString folder, QUuid id, Tracks tracks, double duration) {
    QPointer<MeetingController> self(this);
    // Passing recovered = true means a failed mix never deletes the folder, however short the
    // recording.
    co_await finalize(folder, id, tracks.title, tracks.startedAt, tracks.micStartedAt, tracks.systemStartedAt,
                      duration, true);
    if (!self) co_return;
    // This sends whatever is now pending. retryPending returns at once if a delivery run is
    // already going, nothing is pending, or a recording is in progress.
    retryPending();
}

} // namespace tandemo
