#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace tandemo::testing {

// A private PulseAudio daemon for one test process, with no sound card:
//   - "tandemo_speakers", a stereo null sink, is the default output;
//   - "tandemo_mic", a mono source remapped from the monitor of the mono null
//     sink "tandemo_mic_in", is the default input: whatever is played into
//     "tandemo_mic_in" is what the microphone hears (silence otherwise).
// The daemon gets its own runtime folder and HOME, so any number of fixtures
// run side by side (ctest -j). While it runs, this process's PULSE_SERVER and
// XDG_RUNTIME_DIR point at it (restored by stop()), so every libpulse client of
// the process and its child processes talk to it.
class PulseAudioFixture {
public:
    static constexpr const char* speakers = "tandemo_speakers";
    static constexpr const char* microphoneInput = "tandemo_mic_in";
    static constexpr const char* microphone = "tandemo_mic";

    PulseAudioFixture();
    ~PulseAudioFixture();
    PulseAudioFixture(const PulseAudioFixture&) = delete;
    PulseAudioFixture& operator=(const PulseAudioFixture&) = delete;

    // Starts the daemon and waits until it answers (about 0.1 s). False when it
    // did not come up; error() then says why.
    bool start();
    // Ends the daemon in order and restores the environment. Safe to repeat.
    void stop();
    // Kills the daemon with SIGKILL, as a crash would; the environment is left
    // pointing at the dead server.
    void killDaemon();
    bool isRunning() const;
    QString error() const { return m_error; }

    // "unix:<runtime dir>/pulse/native".
    QString serverAddress() const;
    // A scratch folder that lives as long as the fixture.
    QString scratchDir() const;

    // Runs `pactl args…` against the daemon; its standard output, or nothing
    // when it failed.
    std::optional<QByteArray> pactl(const QStringList& arguments) const;

    // Sound files in the scratch folder (WAV); empty when the tool failed.
    // Speech spoken by espeak-ng (22.05 kHz mono).
    QString speechFile(const QString& text);
    // A sine tone: `amplitude` is the peak, 0…1.
    QString toneFile(double seconds, double frequency, double amplitude, int channels = 1, int sampleRate = 48000);
    QString silenceFile(double seconds);

    // Plays `file` into the microphone / to the default output and waits until
    // it has been played. False when playback failed.
    bool playIntoMicrophone(const QString& file);
    bool playToSpeakers(const QString& file);
    // Starts playing `file` to `device` and returns at once; the player ends
    // with the fixture at the latest.
    QProcess* startPlaying(const QString& device, const QString& file);

private:
    bool play(const QString& device, const QString& file);
    QString scratchFile(const QString& stem, const QString& extension);
    void restoreEnvironment();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QString m_error;
    int m_files = 0;
    std::optional<QByteArray> m_savedServer;
    std::optional<QByteArray> m_savedRuntimeDir;
    bool m_environmentSet = false;
};

} // namespace tandemo::testing
