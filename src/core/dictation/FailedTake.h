#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tandemo {

class Paths;
class Preferences;

// Keeps at most one dictation take whose transcription failed for a reason
// that may pass, with the identifier of its first attempt, across restarts.
class FailedTake {
public:
    static constexpr Duration maximumAge{86'400'000};

    struct Take {
        QString file;
        QUuid id;
        bool operator==(const Take&) const = default;
    };

    FailedTake(const Paths& paths, Preferences& preferences, const Clock& clock);

    // The kept take; nothing when none is kept, when the stored identifier or
    // file is missing, or when the file is older than a day (it is cleared then).
    std::optional<Take> load() const;
    // Keeps `file` (moved into place) with `id`, replacing an older take.
    // Keeping the kept take itself again changes nothing. False when the take
    // could not be moved into place (a full disk): it is gone then, and an
    // older take stays as it was.
    bool keep(const QString& file, const QUuid& id) const;
    // Throws `file` away; when it is the kept take, the store is emptied.
    void discard(const QString& file) const;
    void clear() const;

    // "failed-take.m4a" in the application support folder, created if missing.
    QString file() const;

private:
    bool isKeptFile(const QString& file) const;

    const Paths& m_paths;
    Preferences& m_preferences;
    const Clock& m_clock;
};

} // namespace tandemo
