/*
 * Recorder creates one AudioRecorder per take through the factory, writing to a uniquely named
 * file in the temporary folder. It keeps that recorder until stop() hands the path to the caller
 * or cancel() deletes the file. A take counter and a deferred check let the recorder's finished
 * callback tell apart an end caused by stop() or cancel() from an end of the take still running;
 * only the latter reaches onLimitReached.
 */
#include "Recorder.h"

#include "platform/Paths.h"

#include <QDir>
#include <QPointer>
#include <QUuid>

namespace tandemo {

const RecordingSettings Recorder::settings{
    .format = RecordingSettings::Format::mpeg4AAC,
    .container = RecordingSettings::Container::mpeg4Audio,
    .sampleRate = 16000,
    .channels = 1,
    .bitRate = 48000,
    .quality = 96,
    .metering = true,
};

Recorder::Recorder(AudioRecorderFactory& recorders, const Paths& paths, const Clock& clock, Scheduler& scheduler,
                   QObject* parent)
    : QObject(parent), m_recorders(recorders), m_paths(paths), m_clock(clock), m_scheduler(scheduler) {}

Recorder::~Recorder() = default;

std::optional<QString> Recorder::start() {
    const QDir folder(m_paths.temporary());
    // Creates the temporary folder when it does not exist yet, before the recorder writes into it.
    folder.mkpath(QStringLiteral("."));
    const QString file = folder.filePath(QStringLiteral("tandemo-dictation-%1.m4a")
                                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    auto creation = m_recorders.create(file, settings);
    if (auto* error = std::get_if<QString>(&creation)) return *error;
    auto recorder = std::move(std::get<std::unique_ptr<AudioRecorder>>(creation));

    // Every attempt gets a new number, so a late callback from an earlier take never matches the
    // current one.
    const quint64 take = ++m_take;
    QPointer<Recorder> self(this);
    recorder->setFinishedHandler([self, take](bool) {
        // Checked after the current event, when a stop() or cancel() that
        // caused this end has already cleared the take.
        if (auto* owner = self.data()) owner->m_scheduler.post([self, take] {
            if (auto* current = self.data()) current->finished(take);
        });
    });
    // On failure the local recorder is destroyed here and no member changes, so an earlier state
    // stays as it was.
    if (!recorder->recordFor(maximumLength)) return QStringLiteral("Couldn't start the microphone");

    m_recorder = std::move(recorder);
    m_file = file;
    m_startedAt = m_clock.now();
    return std::nullopt;
}

std::optional<QString> Recorder::stop() {
    if (m_recorder) m_recorder->stop();
    m_recorder.reset();
    m_startedAt.reset();
    // The path is cleared as it is returned, so a second stop() returns nothing.
    return std::exchange(m_file, std::nullopt);
}

void Recorder::cancel() {
    if (m_recorder) {
        m_recorder->stop();
        m_recorder->deleteRecording();
    }
    m_recorder.reset();
    m_startedAt.reset();
    m_file.reset();
}

void Recorder::finished(quint64 take) {
    // The recorder is null after stop() or cancel(), and the take differs after a new start(), so
    // only the running take ending by itself calls back.
    if (m_recorder && take == m_take && onLimitReached) onLimitReached();
}

} // namespace tandemo
