// Sounds through libcanberra into a real PulseAudio daemon, observed from the
// daemon's list of playback streams.
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "platform/linux/pulse/CanberraSoundPlayer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandemo::pulse {
namespace {

using testing::PulseAudioFixture;

// Each test gets a fresh daemon and its own sound folder holding one cue, dictation-cancel.wav,
// and a player that looks sounds up in that folder.
class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a daemon nothing here can be observed, so the fixture's error text is printed
        // and the test stops.
        ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
        ASSERT_TRUE(folder.isValid());
        sounds = folder.path();
        const QString cue = pulse.toneFile(2.0, 660.0, 0.5);
        // The cue is stored under the name tests ask for plus ".wav"; load() is called with the
        // bare name.
        ASSERT_TRUE(QFile::copy(cue, sounds + QStringLiteral("/dictation-cancel.wav")));
        player = std::make_unique<CanberraSoundPlayer>(sounds);
    }

    // The indexes of the playback streams the server has now, each with its
    // description, from `pactl list sink-inputs`.
    std::vector<std::pair<int, QString>> playbackStreams() const {
        // Returns an empty list when pactl fails, because value_or yields an empty listing, so a
        // failed query reads as "no streams".
        std::vector<std::pair<int, QString>> streams;
        const QString listing = QString::fromUtf8(pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})
                                                      .value_or(QByteArray()));
        // MultilineOption lets ^ and $ match at the line boundaries inside a block. Only the "Sink
        // Input #N" line is matched, and the whole block is kept so that tests can search it for
        // properties.
        static const QRegularExpression header(QStringLiteral("^Sink Input #(\\d+)$"),
                                               QRegularExpression::MultilineOption);
        // pactl separates sink inputs with blank lines. Blocks without the header are dropped.
        auto blocks = listing.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        for (const QString& block : blocks) {
            const auto match = header.match(block);
            if (match.hasMatch()) streams.emplace_back(match.captured(1).toInt(), block);
        }
        return streams;
    }

    PulseAudioFixture pulse;
    QTemporaryDir folder;  // outlives a restart of the daemon
    QString sounds;
    std::unique_ptr<CanberraSoundPlayer> player;
};

// Replaying a cue must replace its stream. At no point may two streams of the cue play at once.
TEST_F(SoundPlayerTest, ASoundPlayedAgainRestartsInsteadOfOverlapping) {
    auto cue = player->load(QStringLiteral("dictation-cancel"));
    ASSERT_TRUE(cue);
    cue->setVolume(0.6);
    cue->play();
    ASSERT_TRUE(testing::processEventsUntil([&] { return playbackStreams().size() == 1; }));
    const auto first = playbackStreams().front();
    // The test expects a volume of 0.6 to reach the daemon as 20·log10(0.6) ≈ -4.44 dB.
    EXPECT_TRUE(first.second.contains(QStringLiteral("-4.44 dB"))) << first.second.toStdString();
    EXPECT_TRUE(first.second.contains(QStringLiteral("application.name = \"Tandemo\"")));

    cue->stop();
    cue->play();
    // A changed stream index tells the new stream apart from the old one still being listed.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        const auto now = playbackStreams();
        return !now.empty() && now.front().first != first.first;
    }));
    EXPECT_EQ(playbackStreams().size(), 1u);

    cue->stop();
    // After stop the stream has to disappear, not just fall silent.
    EXPECT_TRUE(testing::processEventsUntil([&] { return playbackStreams().empty(); }));
}

TEST_F(SoundPlayerTest, OnlyTheApplicationsOwnSoundsLoad) {
    EXPECT_TRUE(player->load(QStringLiteral("dictation-cancel")));
    // A missing file, an empty name, a path leaving the folder and a dot-prefixed name are all
    // refused.
    for (const char* name : {"missing", "", "../sounds/dictation-cancel", ".hidden"})
        EXPECT_FALSE(player->load(QString::fromLatin1(name))) << name;
    // A sound that appears later is found then.
    EXPECT_FALSE(player->load(QStringLiteral("later")));
    ASSERT_TRUE(QFile::copy(sounds + QStringLiteral("/dictation-cancel.wav"), sounds + QStringLiteral("/later.wav")));
    EXPECT_TRUE(player->load(QStringLiteral("later")));
}

TEST_F(SoundPlayerTest, ThemeSoundsPlayByEventName) {
    player->playSystemSound(QStringLiteral("complete"));
    EXPECT_TRUE(testing::processEventsUntil([&] {
        const auto streams = playbackStreams();
        // Theme sounds are recognised by the event.id property that the daemon lists.
        return !streams.empty() && streams.front().second.contains(QStringLiteral("event.id = \"complete\""));
    }));
    // This only has to return. No stream is expected and none is checked for.
    player->playSystemSound(QStringLiteral("no-such-event-anywhere"));  // quietly nothing
}

// The cue was loaded before the restart. It must reconnect on its own, and the folder survives the
// restart.
TEST_F(SoundPlayerTest, PlaysAgainAfterTheServerRestarted) {
    auto cue = player->load(QStringLiteral("dictation-cancel"));
    cue->play();
    ASSERT_TRUE(testing::processEventsUntil([&] { return playbackStreams().size() == 1; }));
    pulse.stop();
    ASSERT_TRUE(pulse.start());
    cue->stop();
    cue->play();
    EXPECT_TRUE(testing::processEventsUntil([&] { return playbackStreams().size() == 1; }));
}

} // namespace
} // namespace tandemo::pulse
