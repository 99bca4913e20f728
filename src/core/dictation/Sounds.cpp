/*
 * Sounds loads each effect through the SoundPlayer on its first play and keeps it cached by
 * effect, while the preference is read again on every play.
 */
#include "Sounds.h"

#include "core/foundation/Config.h"
#include "platform/SoundPlayer.h"

namespace tandemo {

Sounds::Sounds(const Preferences& preferences, SoundPlayer& player) : m_preferences(preferences), m_player(player) {}

Sounds::~Sounds() = default;

QString Sounds::rawValue(Effect effect) {
    switch (effect) {
    case Effect::cancel: return QStringLiteral("dictation-cancel");
    }
    return {};
}

bool Sounds::enabled() const { return boolWithTrueDefault(m_preferences, PreferenceKey::dictationSounds); }

void Sounds::play(Effect effect) {
    if (!enabled()) return;
    auto cached = m_cache.find(effect);
    if (cached == m_cache.end()) {
        auto sound = m_player.load(rawValue(effect));
        if (!sound) return;
        cached = m_cache.emplace(effect, std::move(sound)).first;
    }
    Sound& sound = *cached->second;
    // Stopping first makes a sound that is still playing start over from its beginning.
    sound.stop();
    sound.setVolume(volume);
    sound.play();
}

} // namespace tandemo
