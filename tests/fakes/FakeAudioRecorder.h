#pragma once

#include "platform/AudioRecorder.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <deque>
#include <limits>

namespace tandemo::fakes {

// Recorders that write a small real file and stop by themselves at their
// maximum duration in virtual time. Levels are scripted.
class FakeAudioRecorderFactory final : public AudioRecorderFactory {
public:
    // The bytes every take's file holds.
    static QByteArray audio() { return QByteArrayLiteral("fake m4a audio"); }

    explicit FakeAudioRecorderFactory(Scheduler& scheduler) : m_scheduler(scheduler) {}

    // Scripting.
    std::optional<QString> creationError;
    bool refuseToRecord = false;
    // Average power in dB read at each meter update; the last one repeats.
    std::deque<float> powers{-160.0f};

    // What happened.
    QStringList createdPaths;
    RecordingSettings lastSettings;
    Duration lastMaximum{0};

    Creation create(const QString& path, const RecordingSettings& settings) override {
        if (creationError) return *creationError;
        createdPaths << path;
        lastSettings = settings;
        return std::make_unique<Recorder>(*this, path);
    }

    // The recorder of the latest take while it exists.
    class Recorder;
    Recorder* current = nullptr;

    class Recorder final : public AudioRecorder {
    public:
        Recorder(FakeAudioRecorderFactory& factory, QString path) : m_factory(factory), m_path(std::move(path)) {
            m_factory.current = this;
        }
        ~Recorder() override {
            if (m_factory.current == this) m_factory.current = nullptr;
        }
        bool recordFor(Duration maximum) override {
            if (m_factory.refuseToRecord) return false;
            m_factory.lastMaximum = maximum;
            QFile file(m_path);
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(audio());
            m_recording = true;
            m_limit = m_factory.m_scheduler.after(maximum, [this] { end(); });
            return true;
        }
        void stop() override { end(); }
        bool deleteRecording() override {
            end();
            return QFile::remove(m_path);
        }
        bool isRecording() const override { return m_recording; }
        void updateMeters() override {
            auto& powers = m_factory.powers;
            m_power = powers.empty() ? -160.0f : powers.front();
            if (powers.size() > 1) powers.pop_front();
        }
        float averagePower(int) const override { return m_power; }
        void setFinishedHandler(std::function<void(bool)> handler) override { m_finished = std::move(handler); }

        // The system ends the recording on its own.
        void endBySystem() { end(); }

    private:
        void end() {
            if (!m_recording) return;
            m_recording = false;
            m_limit.cancel();
            if (m_finished) m_finished(true);
        }

        FakeAudioRecorderFactory& m_factory;
        QString m_path;
        bool m_recording = false;
        float m_power = -160.0f;
        ScheduledWork m_limit;
        std::function<void(bool)> m_finished;
    };

private:
    Scheduler& m_scheduler;
};

} // namespace tandemo::fakes
