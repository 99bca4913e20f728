/*
 * Plays sounds through one libcanberra context that the player shares with every sound it loads.
 * load() checks the name, then hands back a CanberraSound for the first existing file among three
 * extensions. Each sound holds the context through a shared_ptr, so the context lives while any
 * sound does, even after the player is gone. Each sound gets its own play id, which stop()
 * cancels; theme sounds play under id 0.
 */
#include "CanberraSoundPlayer.h"

#include "log/Log.h"

#include <canberra.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tandemo::pulse {

class CanberraSoundPlayer::Context {
public:
    explicit Context(QByteArray applicationName) : m_applicationName(std::move(applicationName)) { open(); }
    ~Context() { close(); }

    // Plays with the properties in `properties`; a context that lost the
    // sound server is made again once and the play retried.
    int play(std::uint32_t id, ca_proplist* properties) {
        // A context that failed to open counts as CA_ERROR_STATE, so the same recreate-and-retry
        // path also covers it.
        int result = m_context ? ca_context_play_full(m_context, id, properties, nullptr, nullptr) : CA_ERROR_STATE;
        if (result == CA_ERROR_DISCONNECTED || result == CA_ERROR_STATE) {
            close();
            open();
            if (m_context) result = ca_context_play_full(m_context, id, properties, nullptr, nullptr);
        }
        return result;
    }

    void cancel(std::uint32_t id) {
        if (m_context) ca_context_cancel(m_context, id);
    }

    // The counter is pre-incremented, so sound ids start at 1 and never collide with the 0 that
    // playSystemSound uses.
    std::uint32_t nextId() { return ++m_lastId; }

private:
    void open() {
        // On failure m_context stays null: play() then reports CA_ERROR_STATE and tries to open
        // again, and cancel() does nothing.
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            return;
        }
        // Selects libcanberra's pulse backend explicitly instead of letting it pick one.
        ca_context_set_driver(m_context, "pulse");
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, m_applicationName.constData(), nullptr);
    }
    void close() {
        if (m_context) ca_context_destroy(m_context);
        m_context = nullptr;
    }

    QByteArray m_applicationName;
    ca_context* m_context = nullptr;
    std::uint32_t m_lastId = 0;
};

namespace {

// libcanberra's volume is a gain in decibels; 0 is silence.
QByteArray gainDecibels(double volume) {
    // The negated comparison also sends NaN to silence. For example, volume 0.5 gives
    // 20·log10(0.5) ≈ -6.02 and is written "-6.02"; a volume above 1 is capped at 0 dB.
    if (!(volume > 0.0)) return QByteArrayLiteral("-inf");
    return QByteArray::number(20.0 * std::log10(std::min(volume, 1.0)), 'f', 2);
}

class CanberraSound final : public Sound {
public:
    CanberraSound(std::shared_ptr<CanberraSoundPlayer::Context> context, QByteArray file)
        : m_context(std::move(context)), m_file(std::move(file)), m_id(m_context->nextId()) {}
    // Destroying a sound cancels whatever is still playing under its id.
    ~CanberraSound() override { stop(); }

    void stop() override { m_context->cancel(m_id); }
    void setVolume(double volume) override { m_volume = volume; }
    void play() override {
        ca_proplist* properties = nullptr;
        ca_proplist_create(&properties);
        ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, m_file.constData());
        ca_proplist_sets(properties, CA_PROP_CANBERRA_VOLUME, gainDecibels(m_volume).constData());
        // Cache control "never" keeps libcanberra from keeping the sample, so every play reads the
        // file again.
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        // Playing the same id again would overlap; a caller restarts by stop() first.
        if (const int result = m_context->play(m_id, properties); result != CA_SUCCESS)
            Log::write(QStringLiteral("sound: play failed (") + QString::fromUtf8(ca_strerror(result)) + u')');
        // The property list is freed whether or not the play succeeded.
        ca_proplist_destroy(properties);
    }

private:
    std::shared_ptr<CanberraSoundPlayer::Context> m_context;
    QByteArray m_file;
    std::uint32_t m_id;
    double m_volume = 1.0;
};

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer(QString soundFolder, QString applicationName)
    : m_soundFolder(std::move(soundFolder)), m_context(std::make_shared<Context>(applicationName.toUtf8())) {}

CanberraSoundPlayer::~CanberraSoundPlayer() = default;

std::unique_ptr<Sound> CanberraSoundPlayer::load(const QString& name) {
    // A name is a file name without extension, never a path.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) return nullptr;
    const QDir folder(m_soundFolder);
    // Extensions are tried in this order, so "beep.oga" wins over "beep.wav" when both exist.
    for (const char* extension : {".oga", ".ogg", ".wav"}) {
        const QString file = folder.filePath(name + QLatin1String(extension));
        // The path is passed in the file system's byte encoding, because the filename property is
        // a C string.
        if (QFileInfo(file).isFile()) return std::make_unique<CanberraSound>(m_context, QFile::encodeName(file));
    }
    return nullptr;
}

void CanberraSoundPlayer::playSystemSound(const QString& name) {
    ca_proplist* properties = nullptr;
    ca_proplist_create(&properties);
    // The sound is named by event id for libcanberra to look up in the sound theme, not by file.
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, name.toUtf8().constData());
    // A theme without the event is not a failure worth a line.
    if (const int result = m_context->play(0, properties); result != CA_SUCCESS && result != CA_ERROR_NOTFOUND)
        Log::write(QStringLiteral("sound: play failed (") + QString::fromUtf8(ca_strerror(result)) + u')');
    ca_proplist_destroy(properties);
}

} // namespace tandemo::pulse
