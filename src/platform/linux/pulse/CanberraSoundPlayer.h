#pragma once

#include "platform/SoundPlayer.h"

#include <QString>

#include <memory>

struct ca_context;

namespace tandemo::pulse {

// Sounds through libcanberra on the sound server. The application's sounds
// are files in one folder, named "<name>.oga", ".ogg" or ".wav" (the formats
// libcanberra decodes); each is streamed from its file at every play. Theme
// sounds are played by their freedesktop event id. Main thread only.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    explicit CanberraSoundPlayer(QString soundFolder, QString applicationName = QStringLiteral("Tandemo"));
    ~CanberraSoundPlayer() override;

    std::unique_ptr<Sound> load(const QString& name) override;
    void playSystemSound(const QString& name) override;

    // The shared libcanberra context; made again when the sound server went
    // away and came back.
    class Context;

private:
    QString m_soundFolder;
    std::shared_ptr<Context> m_context;
};

} // namespace tandemo::pulse
