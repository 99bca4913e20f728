/*
 * Checks Sounds, which plays named cue effects through a sound player if the stored
 * dictationSounds preference allows it. The sound fake logs every load, stop, volume and play call
 * as text, so the tests compare exact call sequences. A sound that loads is kept and restarted on
 * each play, while a missing one is asked for again on every play. The last test reads the real
 * cancel cue from the Qt resource system.
 */
#include "core/dictation/Sounds.h"
#include "core/foundation/Config.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeSoundPlayer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

class SoundsTest : public ::testing::Test {
protected:
    fakes::FakePreferences preferences;
    fakes::FakeSoundPlayer player;
    Sounds sounds{preferences, player};
};

// Sounds are on by default. Only a stored boolean false turns them off. A string "no" or an
// integer 0 leaves them on.
TEST_F(SoundsTest, OnlyAStoredFalseSilencesThem) {
    struct Case {
        std::optional<PreferenceValue> stored;
        bool enabled;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false},
                          Case{QStringLiteral("no"), true}, Case{qint64(0), true}}) {
        if (c.stored)
            preferences.setValue(PreferenceKey::dictationSounds, *c.stored);
        else
            preferences.remove(PreferenceKey::dictationSounds);
        // The message names the stored value, or "absent", so a failing case can be identified.
        EXPECT_EQ(sounds.enabled(), c.enabled) << (c.stored ? describe(*c.stored).toStdString() : "absent");
    }
    preferences.setValue(PreferenceKey::dictationSounds, false);
    sounds.play(Sounds::Effect::cancel);
    // When sounds are disabled, play makes no player call at all, not even a load.
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(SoundsTest, TheSoundIsLoadedOnceAndRestartedAtSixTenthsVolume) {
    sounds.play(Sounds::Effect::cancel);
    sounds.play(Sounds::Effect::cancel);
    // The second play doesn't load again. Each play stops the sound first so it restarts from the
    // start, then sets volume 0.6.
    EXPECT_EQ(player.calls, QStringList({"load dictation-cancel", "stop dictation-cancel", "volume 0.6",
                                         "play dictation-cancel", "stop dictation-cancel", "volume 0.6",
                                         "play dictation-cancel"}));
}

TEST_F(SoundsTest, AMissingResourceIsLookedUpAgainAtEveryAttempt) {
    player.available.clear();
    sounds.play(Sounds::Effect::cancel);
    sounds.play(Sounds::Effect::cancel);
    player.available << QStringLiteral("dictation-cancel");
    sounds.play(Sounds::Effect::cancel);
    // While the resource is missing, each play only tries to load it. The third play finds it,
    // loads it and plays it.
    EXPECT_EQ(player.calls, QStringList({"load dictation-cancel", "load dictation-cancel", "load dictation-cancel",
                                         "stop dictation-cancel", "volume 0.6", "play dictation-cancel"}));
}

TEST_F(SoundsTest, TheApplicationCarriesItsCancelCue) {
    QFile cue(QStringLiteral(":/sounds/dictation-cancel.wav"));
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QByteArray header = cue.read(12);
    // A WAV file starts with "RIFF", then a 4-byte size, then "WAVE" at bytes 8 to 11. The size
    // check keeps the cue under 64 KiB.
    EXPECT_TRUE(header.startsWith("RIFF") && header.endsWith("WAVE"));
    EXPECT_LT(cue.size(), 64 * 1024);
}

} // namespace
} // namespace tandemo
