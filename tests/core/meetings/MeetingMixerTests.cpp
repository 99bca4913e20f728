/*
 * Tests the mixer's two steps: place, which looks at each track and gives its offset from the
 * earliest usable start, and mix, which writes one mono file from the usable tracks. Tones are
 * written with the real AAC writer at 24 kHz mono, and start times are fixed UTC instants on one
 * day, so offsets are exact. mixNow drives the coroutine from a plain test by spinning the event
 * loop until it yields a result.
 */
#include "core/meetings/MeetingMixer.h"
#include "fakes/TestSupport.h"
#include "media/AacWriter.h"
#include "media/Probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tandemo;

namespace {

// Writes `seconds` of a 440 Hz tone at 24 kHz mono.
void writeTone(const QString& path, double seconds, media::Container container = media::Container::adts) {
    media::AacWriter writer;
    // The container can be switched, so tests can produce m4a files as well as the default ADTS.
    media::AacSettings settings = media::meetingTrackSettings;
    settings.container = container;
    ASSERT_TRUE(writer.open(path.toStdString(), {24000, 1}, settings).ok());
    std::vector<float> samples(static_cast<std::size_t>(std::lround(seconds * 24000)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 24000));
    ASSERT_TRUE(writer.write(samples).ok());
    ASSERT_TRUE(writer.finish().ok());
}

// The outer optional tells whether the coroutine finished and the inner one is the mixer's
// failure; `task` keeps the coroutine alive while the loop spins, and a timeout is turned into a
// "timeout" failure so the test cannot pass by accident.
std::optional<CoreAudio::Failure> mixNow(std::vector<MeetingMixer::Track> tracks, const QString& output) {
    std::optional<std::optional<CoreAudio::Failure>> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await MeetingMixer::mix(std::move(tracks), output); };
    [[maybe_unused]] auto task = run();
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return result.has_value(); }));
    return result.value_or(CoreAudio::Failure{"timeout", 0});
}

class MeetingMixerTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return folder.filePath(name); }
    // A fixed date in UTC, so offsets do not shift with the machine's time zone.
    QDateTime at(int hour, int minute, int second, int ms = 0) const {
        return QDateTime(QDate(2025, 3, 14), QTime(hour, minute, second, ms), QTimeZone::utc());
    }

    QTemporaryDir folder;
};

TEST_F(MeetingMixerTest, PlacesTracksByTheirStartTimes) {
    writeTone(file("mic.aac"), 2.0);
    writeTone(file("system.aac"), 1.0);
    // mic starts at 10:00:00 and system at 10:00:01.250, giving offsets 0 and 1.25.
    const auto placements = MeetingMixer::place({{file("mic.aac"), at(10, 0, 0)}, {file("system.aac"), at(10, 0, 1, 250)}});
    ASSERT_TRUE(placements.has_value());
    const std::vector<MeetingMixer::Placement> expected{{file("mic.aac"), 0.0}, {file("system.aac"), 1.25}};
    EXPECT_EQ(*placements, expected);

    // The earliest usable track sets zero, whatever the order given.
    const auto reversed = MeetingMixer::place({{file("system.aac"), at(10, 0, 1, 250)}, {file("mic.aac"), at(10, 0, 0)}});
    ASSERT_TRUE(reversed.has_value());
    // Placements keep the input order: index 0 is system at 1.25, index 1 is mic at 0.
    EXPECT_EQ(reversed->at(0).offsetSeconds, 1.25);
    EXPECT_EQ(reversed->at(1).offsetSeconds, 0.0);
}

TEST_F(MeetingMixerTest, UsesOnlyTracksLongerThanHalfASecond) {
    // 0.5 s is rejected and 0.6 s kept, so a track must be strictly longer than half a second.
    writeTone(file("half.m4a"), 0.5, media::Container::m4a);
    writeTone(file("longer.m4a"), 0.6, media::Container::m4a);
    QFile text(file("notes.aac"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();

    // The missing file and the text file claim the earliest start, 9:00, and half.m4a starts at
    // 10:00:00, but all three are dropped, so longer.m4a at 10:00:02 gets offset 0.
    const auto placements = MeetingMixer::place({{file("half.m4a"), at(10, 0, 0)},
                                                 {file("missing.aac"), at(9, 0, 0)},
                                                 {file("notes.aac"), at(9, 0, 0)},
                                                 {file("longer.m4a"), at(10, 0, 2)}});
    ASSERT_TRUE(placements.has_value());
    // Unusable tracks do not set the start either.
    const std::vector<MeetingMixer::Placement> expected{{file("longer.m4a"), 0.0}};
    EXPECT_EQ(*placements, expected);
}

TEST_F(MeetingMixerTest, NothingUsableFailsAndLeavesNoOutput) {
    writeTone(file("half.m4a"), 0.5, media::Container::m4a);
    // Three ways to have nothing usable; each must fail with the same text and create no output
    // file.
    const struct {
        const char* name;
        std::vector<MeetingMixer::Track> tracks;
    } cases[] = {
        {"no tracks", {}},
        {"missing file", {{file("missing.aac"), at(10, 0, 0)}}},
        {"too short", {{file("half.m4a"), at(10, 0, 0)}}},
    };
    for (const auto& c : cases) {
        const auto failure = mixNow(c.tracks, file("meeting.m4a"));
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->text(), "Nothing was recorded failed (-1)") << c.name;
        EXPECT_FALSE(QFile::exists(file("meeting.m4a"))) << c.name;
    }
}

TEST_F(MeetingMixerTest, MixesIntoOneMonoFileReplacingAnOldOne) {
    writeTone(file("mic.aac"), 2.0);
    writeTone(file("system.aac"), 1.0);
    // An existing mix at the output path must be replaced.
    tandemo::testing::writeFile(file("meeting.m4a"), "an older mix");

    const auto failure = mixNow({{file("mic.aac"), at(10, 0, 0)}, {file("system.aac"), at(10, 0, 1, 250)}},
                                file("meeting.m4a"));
    ASSERT_EQ(failure, std::nullopt) << failure->text().toStdString();
    const media::Result<media::AudioInfo> info = media::probe(file("meeting.m4a").toStdString());
    ASSERT_TRUE(info.ok()) << info.error().text();
    EXPECT_EQ(info.value().sampleRate, 24000);
    EXPECT_EQ(info.value().channels, 1);
    // Until the end of the track that ends last: 1.25 s + 1 s.
    EXPECT_NEAR(info.value().durationSeconds(), 2.25, 0.05);
    // Only the mix is new in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), (QStringList{"meeting.m4a", "mic.aac", "system.aac"}));
}

TEST_F(MeetingMixerTest, OneUsableTrackIsMixedAlone) {
    writeTone(file("system.aac"), 1.5);
    // mic.aac was never written, so system at 10:00:03 sets zero and the mix is 1.5 s rather than
    // 4.5 s.
    const auto failure = mixNow({{file("mic.aac"), at(10, 0, 0)}, {file("system.aac"), at(10, 0, 3)}}, file("meeting.m4a"));
    ASSERT_EQ(failure, std::nullopt);
    const media::Result<media::AudioInfo> info = media::probe(file("meeting.m4a").toStdString());
    ASSERT_TRUE(info.ok());
    EXPECT_NEAR(info.value().durationSeconds(), 1.5, 0.05);
}

} // namespace
