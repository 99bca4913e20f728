// Records the default microphone into a meeting track ("mic.aac": ADTS,
// 24 kHz mono) until killed, as the application does during a meeting. Prints
// "recording" once capture runs. Usage: tandemo_test_recording_process <file>
#include "platform/linux/pulse/PulseRecorder.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    tandemo::pulse::PulseRecorderFactory factory;
    auto creation = factory.create(QString::fromLocal8Bit(argv[1]),
                                   tandemo::RecordingSettings{.container = tandemo::RecordingSettings::Container::adts,
                                                              .sampleRate = 24000});
    auto* recorder = std::get_if<std::unique_ptr<tandemo::AudioRecorder>>(&creation);
    if (!recorder || !(*recorder)->recordFor(std::chrono::hours(4))) return 1;
    std::puts("recording");
    std::fflush(stdout);
    return app.exec();
}
