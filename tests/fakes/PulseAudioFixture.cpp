#include "PulseAudioFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

namespace tandemo::testing {

namespace {

constexpr int readyTimeoutMs = 10000;
constexpr int toolTimeoutMs = 30000;

// The daemon's whole configuration: no card, no D-Bus, nothing but the
// protocol and the virtual devices.
QByteArray daemonScript() {
    return QByteArrayLiteral(
        "load-module module-native-protocol-unix auth-anonymous=1\n"
        "load-module module-null-sink sink_name=tandemo_speakers channels=2 rate=48000\n"
        "load-module module-null-sink sink_name=tandemo_mic_in channels=1 channel_map=mono rate=48000\n"
        "load-module module-remap-source source_name=tandemo_mic master=tandemo_mic_in.monitor channels=1 "
        "channel_map=mono\n"
        "set-default-sink tandemo_speakers\n"
        "set-default-source tandemo_mic\n");
}

std::optional<QByteArray> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

void setEnvironmentValue(const char* name, const std::optional<QByteArray>& value) {
    if (value) qputenv(name, *value);
    else qunsetenv(name);
}

// Runs a tool to completion; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(toolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace

PulseAudioFixture::PulseAudioFixture() = default;

PulseAudioFixture::~PulseAudioFixture() { stop(); }

bool PulseAudioFixture::start() {
    stop();
    m_error.clear();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tandemo-pulse-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no scratch folder: ") + m_dir->errorString();
        return false;
    }
    const QDir root(m_dir->path());
    for (const char* folder : {"run", "home", "scratch"}) root.mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString script = root.filePath(QStringLiteral("daemon.pa"));
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(daemonScript()) < 0) {
            m_error = QStringLiteral("cannot write ") + script;
            return false;
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    m_daemon->setStandardErrorFile(root.filePath(QStringLiteral("daemon.log")));
    m_daemon->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--log-level=warning"), QStringLiteral("-F"), script});
    if (!m_daemon->waitForStarted()) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon->errorString();
        m_daemon.reset();
        return false;
    }

    m_savedServer = environmentValue("PULSE_SERVER");
    m_savedRuntimeDir = environmentValue("XDG_RUNTIME_DIR");
    m_environmentSet = true;
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("run")).toLocal8Bit());

    // The daemon runs its whole script before it serves the first client, so
    // the first answer means every device is in place.
    const QDeadlineTimer deadline(readyTimeoutMs);
    while (!pactl({QStringLiteral("info")})) {
        if (m_daemon->state() != QProcess::Running || deadline.hasExpired()) {
            QFile log(root.filePath(QStringLiteral("daemon.log")));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(log.readAll());
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void PulseAudioFixture::stop() {
    for (auto& player : m_players) {
        player->kill();
        player->waitForFinished();
    }
    m_players.clear();
    if (m_daemon) {
        if (m_daemon->state() == QProcess::Running) {
            m_daemon->terminate();
            if (!m_daemon->waitForFinished(5000)) {
                m_daemon->kill();
                m_daemon->waitForFinished();
            }
        }
        m_daemon.reset();
    }
    restoreEnvironment();
}

void PulseAudioFixture::killDaemon() {
    if (!isRunning()) return;
    ::kill(static_cast<pid_t>(m_daemon->processId()), SIGKILL);
    m_daemon->waitForFinished();
}

bool PulseAudioFixture::isRunning() const { return m_daemon && m_daemon->state() == QProcess::Running; }

QString PulseAudioFixture::serverAddress() const {
    return m_dir ? QStringLiteral("unix:") + QDir(m_dir->path()).filePath(QStringLiteral("run/pulse/native"))
                 : QString();
}

QString PulseAudioFixture::scratchDir() const {
    return m_dir ? QDir(m_dir->path()).filePath(QStringLiteral("scratch")) : QString();
}

std::optional<QByteArray> PulseAudioFixture::pactl(const QStringList& arguments) const {
    if (!m_dir) return std::nullopt;
    return run(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + serverAddress()} + arguments);
}

QString PulseAudioFixture::scratchFile(const QString& stem, const QString& extension) {
    return QDir(scratchDir()).filePath(QStringLiteral("%1-%2.%3").arg(stem).arg(++m_files).arg(extension));
}

QString PulseAudioFixture::speechFile(const QString& text) {
    const QString file = scratchFile(QStringLiteral("speech"), QStringLiteral("wav"));
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), file, text})) return {};
    return file;
}

QString PulseAudioFixture::toneFile(double seconds, double frequency, double amplitude, int channels,
                                    int sampleRate) {
    const QString file = scratchFile(QStringLiteral("tone"), QStringLiteral("wav"));
    if (!run(QStringLiteral("sox"),
             {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
              QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), file, QStringLiteral("synth"),
              QString::number(seconds), QStringLiteral("sine"), QString::number(frequency), QStringLiteral("vol"),
              QString::number(amplitude)}))
        return {};
    return file;
}

QString PulseAudioFixture::silenceFile(double seconds) {
    const QString file = scratchFile(QStringLiteral("silence"), QStringLiteral("wav"));
    if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                     QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                     QStringLiteral("16"), file, QStringLiteral("trim"), QStringLiteral("0"),
                                     QString::number(seconds)}))
        return {};
    return file;
}

bool PulseAudioFixture::playIntoMicrophone(const QString& file) { return play(QString::fromLatin1(microphoneInput), file); }

bool PulseAudioFixture::playToSpeakers(const QString& file) { return play(QString::fromLatin1(speakers), file); }

bool PulseAudioFixture::play(const QString& device, const QString& file) {
    if (!m_dir || file.isEmpty()) return false;
    return run(QStringLiteral("paplay"),
               {QStringLiteral("--server=") + serverAddress(), QStringLiteral("--device=") + device, file})
        .has_value();
}

QProcess* PulseAudioFixture::startPlaying(const QString& device, const QString& file) {
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("paplay"),
                  {QStringLiteral("--server=") + serverAddress(), QStringLiteral("--device=") + device, file});
    m_players.push_back(std::move(player));
    return m_players.back().get();
}

void PulseAudioFixture::restoreEnvironment() {
    if (!m_environmentSet) return;
    setEnvironmentValue("PULSE_SERVER", m_savedServer);
    setEnvironmentValue("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    m_environmentSet = false;
}

} // namespace tandemo::testing
