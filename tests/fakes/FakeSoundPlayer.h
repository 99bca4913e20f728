#pragma once

#include "platform/SoundPlayer.h"

#include <QStringList>

namespace tandemo::fakes {

// Records loads and every call on the sounds it hands out, in one list:
// "load dictation-cancel", "stop dictation-cancel", "volume 0.6", "play dictation-cancel".
class FakeSoundPlayer final : public SoundPlayer {
public:
    QStringList available{QStringLiteral("dictation-cancel")};
    QStringList calls;

    std::unique_ptr<Sound> load(const QString& name) override {
        calls << QStringLiteral("load ") + name;
        if (!available.contains(name)) return nullptr;
        return std::make_unique<FakeSound>(*this, name);
    }
    void playSystemSound(const QString& name) override { calls << QStringLiteral("system ") + name; }

private:
    struct FakeSound final : Sound {
        FakeSound(FakeSoundPlayer& player, QString name) : m_player(player), m_name(std::move(name)) {}
        void stop() override { m_player.calls << QStringLiteral("stop ") + m_name; }
        void setVolume(double volume) override { m_player.calls << QStringLiteral("volume %1").arg(volume); }
        void play() override { m_player.calls << QStringLiteral("play ") + m_name; }
        FakeSoundPlayer& m_player;
        QString m_name;
    };
};

} // namespace tandemo::fakes
