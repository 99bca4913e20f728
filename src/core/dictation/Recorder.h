#pragma once

#include "platform/AudioRecorder.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tandemo {

class Paths;

// Records one dictation take from the microphone into "tandemo-dictation-<UUID>.m4a"
// in the temporary folder, and reports a take that reached its maximum length.
class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr Duration maximumLength{300'000};
    static const RecordingSettings settings;

    Recorder(AudioRecorderFactory& recorders, const Paths& paths, const Clock& clock, Scheduler& scheduler,
             QObject* parent = nullptr);
    ~Recorder() override;

    // Called when a take stopped by itself (at the length limit, or because the
    // system ended it), never after stop() or cancel().
    std::function<void()> onLimitReached;

    // Begins a take. Nothing on success; else the reason in words, and no take runs.
    std::optional<QString> start();
    // Ends the take and hands its file to the caller, who owns it from now on.
    // Nothing when no take was started.
    std::optional<QString> stop();
    // Ends the take and deletes its file.
    void cancel();

    // The recorder of the take in progress, for level metering; null when idle.
    AudioRecorder* audioRecorder() const { return m_recorder.get(); }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }

private:
    void finished(quint64 take);

    AudioRecorderFactory& m_recorders;
    const Paths& m_paths;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::optional<QString> m_file;
    std::optional<QDateTime> m_startedAt;
    // Tells the current take's end from the end of a take already stopped.
    quint64 m_take = 0;
};

} // namespace tandemo
