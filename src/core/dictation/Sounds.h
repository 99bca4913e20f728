#pragma once

#include <QString>

#include <map>
#include <memory>

namespace tandemo {

class Preferences;
class Sound;
class SoundPlayer;

// The application's sound effects, subject to the "dictation.sounds" preference.
class Sounds {
public:
    enum class Effect { cancel };

    static constexpr double volume = 0.6;

    Sounds(const Preferences& preferences, SoundPlayer& player);
    ~Sounds();
    Sounds(const Sounds&) = delete;
    Sounds& operator=(const Sounds&) = delete;

    // The sound resource's name of `effect`.
    static QString rawValue(Effect effect);

    // The "dictation.sounds" preference; true unless it holds the boolean false.
    bool enabled() const;
    // Plays `effect` from its beginning (restarting it if it still plays), when
    // sounds are enabled and the resource exists. Returns at once.
    void play(Effect effect);

private:
    const Preferences& m_preferences;
    SoundPlayer& m_player;
    // Loaded on first play; a missing resource is not cached, so it is looked
    // up again at the next play.
    std::map<Effect, std::unique_ptr<Sound>> m_cache;
};

} // namespace tandemo
