#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace tandemo {

class Paths;

// A finished recording that the service does not have yet. Lives on disk as
//   <application support>/Meetings/<ID>/meeting.json   this record
//   <application support>/Meetings/<ID>/meeting.m4a    the mixed recording
// with <ID> the upper-case UUID. No index: the pending meetings are whatever
// folders hold a readable record whose recording exists. File-system failures are
// swallowed on purpose: a meeting that cannot be listed stays on disk untouched.
struct PendingMeeting {
    QUuid id;
    QString title;
    // When recording started (UTC, millisecond resolution).
    QDateTime recordedAt;
    double durationSeconds = 0;
    // The text of the last failed delivery attempt.
    std::optional<QString> lastError;

    bool operator==(const PendingMeeting&) const = default;

    // The folder of all meeting folders; created (0700, like every folder of
    // ours below application support) on every call when missing.
    static QString root(const Paths& paths);
    // Every deliverable meeting, oldest recording first; equal times keep the
    // order the folders were listed in.
    static std::vector<PendingMeeting> all(const Paths& paths);
    // A meeting's folder, and that folder created (0700) when missing. Returns
    // whether the folder exists afterwards.
    static QString folder(const Paths& paths, const QUuid& id);
    static bool makeFolder(const Paths& paths, const QUuid& id);

    QString folder(const Paths& paths) const { return folder(paths, id); }
    // The mixed recording, "meeting.m4a" in the meeting's folder.
    QString audioFile(const Paths& paths) const;

    // Writes "meeting.json" atomically (a reader sees the old or the new record,
    // never part of one); creates the folder first. Failures are ignored.
    void save(const Paths& paths) const;
    // Deletes the meeting's folder and everything in it; a missing folder is fine.
    void discard(const Paths& paths) const;
    // Finishes removals that a crash cut short (see discard()).
    static void removeDiscardLeftovers(const Paths& paths);

    // The recording's file name for the service and for Downloads: the title with
    // "/" → "-" and ":" → ".", cut to 120 user-perceived characters, " — ", the
    // start as "d MMM yyyy HH.mm" in `locale` and `zone`, ".m4a".
    QString fileName(const QLocale& locale = QLocale::system(),
                     const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    // "meeting.json": {"id","title","recordedAt","durationSeconds"[,"lastError"]},
    // dates as seconds since 1 January 2001 00:00:00 UTC, compact.
    QByteArray toJson() const;
    // Nothing unless the four required members are present with their types.
    static std::optional<PendingMeeting> fromJson(const QByteArray& json);
};

// Seconds since 1 January 2001 00:00:00 UTC, the date form of the application's
// own JSON files.
double secondsSinceReferenceDate(const QDateTime& date);
// Nothing for a value that is not a finite date.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace tandemo
