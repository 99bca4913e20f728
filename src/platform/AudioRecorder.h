#pragma once

#include "platform/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace tandemo {

// How a recording is encoded.
struct RecordingSettings {
    enum class Format { mpeg4AAC };
    enum class Container { mpeg4Audio, adts };

    Format format = Format::mpeg4AAC;
    Container container = Container::mpeg4Audio;
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 48000;
    // 0 (lowest) to 127 (highest), as a hint to the encoder.
    int quality = 96;
    bool metering = true;

    bool operator==(const RecordingSettings&) const = default;
};

// One recording from the default microphone into one file. Every operation runs
// on the main thread.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Starts recording; it stops by itself after `maximum`. False when the
    // recording cannot start (nothing is recorded then).
    virtual bool recordFor(Duration maximum) = 0;
    // Stops and completes the file. Doing so again does nothing.
    virtual void stop() = 0;
    // Stops if needed and deletes the file. Answers whether the file is gone.
    virtual bool deleteRecording() = 0;
    virtual bool isRecording() const = 0;
    // Refreshes the values averagePower() reads (metering must be on).
    virtual void updateMeters() = 0;
    // The average power of `channel` at the last updateMeters(), in decibels
    // relative to full scale (0 loudest, -160 silence). May be NaN.
    virtual float averagePower(int channel) const = 0;
    // `handler` runs on the main thread once the recording ends in any way
    // (stop(), deleteRecording(), the maximum duration, or the system ending
    // it), after the file is complete. Its argument tells whether it ended
    // without an encoding error.
    virtual void setFinishedHandler(std::function<void(bool successfully)> handler) = 0;
};

// Makes recorders.
class AudioRecorderFactory {
public:
    // A recorder, or the reason in words why none could be made.
    using Creation = std::variant<std::unique_ptr<AudioRecorder>, QString>;

    virtual ~AudioRecorderFactory() = default;

    // A recorder that will write to `path` (replacing a file there) with
    // `settings`. It does not record until recordFor() is called.
    virtual Creation create(const QString& path, const RecordingSettings& settings) = 0;
};

} // namespace tandemo
