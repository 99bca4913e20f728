// The mixdown on real files: tracks land at their offsets, channels are
// averaged, loud overlaps do not wrap, and a bad input fails cleanly without
// touching an existing mix.
#include "MediaTestSupport.h"

#include "media/Mixdown.h"
#include "media/Probe.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tandemo::media {
namespace {

using namespace testing;

// This fixture works like the writer tests' one, but entries() is sorted so it can be compared
// with fixed lists.
class Mixdown : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return folder() / name; }
    std::filesystem::path folder() const { return std::filesystem::path(m_folder.path().toStdString()); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A meeting track as the recorder writes it.
    std::filesystem::path track(const std::string& name, double frequency, double seconds, float amplitude) const {
        // The tone is 24 kHz mono written with meetingTrackSettings; the callers' .aac names match
        // that container.
        const auto path = file(name);
        writeFile(path, {24000, 1}, meetingTrackSettings, tone(frequency, 24000, 1, seconds, amplitude));
        return path;
    }

private:
    QTemporaryDir m_folder;
};

// A silent 4 s mic track and a 1 s tone placed at 1.25 s. The mix should be silent up to 1.2 s,
// carry the tone from 1.3 to 2.2 s, and be silent from 2.3 s, leaving margins around the edges at
// 1.25 and 2.25 s.
TEST_F(Mixdown, SecondTrackStartsAtItsOffset) {
    const auto mic = track("mic.aac", 440, 4.0, 0.0f);  // silence, as long as the meeting
    const auto system = track("system.aac", 1000, 1.0, 0.5f);
    const auto output = file("meeting.m4a");

    const auto mixed = mixdown({{mic, 0}, {system, 1.25}}, output);
    ASSERT_TRUE(mixed) << mixed.error().text();
    EXPECT_EQ(mixed.value().sampleRate, 24000);
    // The tolerance is one AAC frame, 1024 / 24000 ≈ 42.7 ms.
    EXPECT_NEAR(mixed.value().durationSeconds(), 4.0, 1024.0 / 24000);

    const auto info = probe(output);
    ASSERT_TRUE(info) << info.error().text();
    // The probe of the written file must agree with the mix result: one track, 24 kHz mono, and
    // the same sample count.
    EXPECT_EQ(info.value(), (AudioInfo{1, 24000, 1, mixed.value().samples}));

    const Decoded decoded = decode(output);
    EXPECT_LT(rms(decoded, 0.0, 1.2), 0.005);
    EXPECT_NEAR(toneAmplitude(decoded, 1000, 1.3, 2.2), 0.5, 0.03);
    EXPECT_LT(rms(decoded, 2.3, 4.0), 0.005);
    // The first loud sample within a few milliseconds of 1.25 s: the ADTS
    // priming (43 ms) is not part of the track.
    EXPECT_NEAR(onset(decoded, 0.1f), 1.25, 0.005);
    // Only the inputs and the output remain; no temporary file is left beside them.
    EXPECT_EQ(entries(), (std::vector<std::string>{"meeting.m4a", "mic.aac", "system.aac"}));
}

TEST_F(Mixdown, StereoIsAveragedAndAddedToMono) {
    const auto stereo = file("stereo.m4a");
    // A 2 s, 48 kHz stereo M4A is mixed with a 1.5 s mono ADTS track, both starting at 0. The
    // expected 48000 samples is 2.0 s at the 24 kHz output rate.
    writeFile(stereo, {48000, 2}, {Container::m4a, 48000, 2, 96000}, tone(440, 48000, 2, 2.0, 0.3f));
    const auto mono = track("mono.aac", 1000, 1.5, 0.3f);

    const auto output = file("meeting.m4a");
    const auto mixed = mixdown({{stereo, 0}, {mono, 0}}, output);
    ASSERT_TRUE(mixed) << mixed.error().text();
    // The M4A track ends last, and its container knows its exact length.
    EXPECT_EQ(mixed.value().samples, 48000);

    const Decoded decoded = decode(output);
    EXPECT_EQ(decoded.sampleRate, 24000);
    EXPECT_NEAR(toneAmplitude(decoded, 440, 0.3, 1.3), 0.3, 0.02);  // 0.6 if the channels were added
    EXPECT_NEAR(toneAmplitude(decoded, 1000, 0.3, 1.3), 0.3, 0.02);
    // Two unrelated 0.3 sines sum to an rms of sqrt(0.045 + 0.045) = 0.3.
    EXPECT_NEAR(rms(decoded, 0.3, 1.3), 0.3, 0.02);
    // After 1.5 s the mono track has ended, so its 1000 Hz tone must be gone.
    EXPECT_LT(toneAmplitude(decoded, 1000, 1.6, 1.9), 0.01);
}

TEST_F(Mixdown, LoudOverlapIsLimitedInsteadOfWrapping) {
    // The two tracks are identical and in phase, so the samples add to 1.8 at the peaks.
    const auto first = track("first.aac", 440, 2.0, 0.9f);
    const auto second = track("second.aac", 440, 2.0, 0.9f);
    const auto output = file("meeting.m4a");
    const auto mixed = mixdown({{first, 0}, {second, 0}}, output);
    ASSERT_TRUE(mixed) << mixed.error().text();

    const Decoded decoded = decode(output);
    const float peak = *std::max_element(decoded.mono.begin(), decoded.mono.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // Two 0.9 tones add up to 1.8; limited, they stay near 1.0 (AAC rings a
    // little above a flattened peak).
    EXPECT_LE(std::fabs(peak), 1.25f);
    // Two in-phase 0.9 tones limited near 1.0 still give an rms of about 0.7, above 0.6.
    EXPECT_GT(rms(decoded, 0.3, 1.7), 0.6);  // still loud, no cancellation
}

// One failing mix: `tracks` builds the input list from the folder and a valid track, and `error`
// gives the expected start of the message.
struct BadInput {
    const char* name;
    std::function<std::vector<MixTrack>(const std::filesystem::path& folder, const std::filesystem::path& good)> tracks;
    // The start of the error's text; all of it where FFmpeg's status is certain.
    std::function<std::string(const std::filesystem::path& folder)> error;
};
// Names the case in test lists and failure messages (otherwise its bytes, padding included).
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class MixdownBadInput : public Mixdown, public ::testing::WithParamInterface<BadInput> {};

// Each case starts from a folder holding a valid track, a garbage file, a text file, a video-only
// MP4 and an earlier mix with known contents. The mix must fail with the expected message and
// leave both that mix and the folder listing unchanged.
TEST_P(MixdownBadInput, FailsClearlyAndKeepsTheExistingMix) {
    const auto good = track("mic.aac", 440, 1.0, 0.4f);
    writeBytes(file("garbage.aac"), QByteArray(8192, '\x5a'));
    writeBytes(file("notes.aac"), QByteArray("not audio at all\n").repeated(100));
    writeVideoOnlyMp4(file("screen.mp4"));
    const auto output = file("meeting.m4a");
    writeBytes(output, "the earlier mix");
    // The listing is taken after all setup, so any file the failed mix leaves behind will show up.
    const auto before = entries();

    const auto mixed = mixdown(GetParam().tracks(folder(), good), output);
    ASSERT_FALSE(mixed);
    EXPECT_TRUE(mixed.error().text().starts_with(GetParam().error(folder()))) << mixed.error().text();
    EXPECT_EQ(readBytes(output), QByteArray("the earlier mix"));
    EXPECT_EQ(entries(), before);  // nothing half-written left beside it
}

// The garbage and text cases check only the start of the message, as their status may vary. The
// negative offset is printed with six decimal places.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixdownBadInput,
    ::testing::Values(
        BadInput{"noTracks", [](auto&, auto&) { return std::vector<MixTrack>{}; },
                 [](auto&) { return std::string("Nothing was recorded failed (-1)"); }},
        BadInput{"missingTrack", [](auto& folder, auto& good) { return std::vector<MixTrack>{{good, 0}, {folder / "system.aac", 1}}; },
                 [](auto& folder) { return "open " + (folder / "system.aac").string() + " failed (-2)"; }},
        BadInput{"garbageTrack", [](auto& folder, auto& good) { return std::vector<MixTrack>{{good, 0}, {folder / "garbage.aac", 0}}; },
                 [](auto& folder) { return "open " + (folder / "garbage.aac").string() + " failed ("; }},
        BadInput{"textTrack", [](auto& folder, auto& good) { return std::vector<MixTrack>{{good, 0}, {folder / "notes.aac", 0}}; },
                 [](auto& folder) { return "open " + (folder / "notes.aac").string() + " failed ("; }},
        BadInput{"videoTrack", [](auto& folder, auto& good) { return std::vector<MixTrack>{{good, 0}, {folder / "screen.mp4", 0}}; },
                 [](auto& folder) { return "find an audio track in " + (folder / "screen.mp4").string() + " failed (-1381258232)"; }},
        BadInput{"negativeOffset", [](auto&, auto& good) { return std::vector<MixTrack>{{good, -0.5}}; },
                 [](auto& folder) { return "place " + (folder / "mic.aac").string() + " at -0.500000 s failed (-22)"; }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An existing file that is not audio is replaced by a valid mix of the right length.
TEST_F(Mixdown, ReplacesAnExistingMix) {
    const auto mic = track("mic.aac", 440, 1.5, 0.4f);
    const auto output = file("meeting.m4a");
    writeBytes(output, "the earlier mix");
    const auto mixed = mixdown({{mic, 0}}, output);
    ASSERT_TRUE(mixed) << mixed.error().text();
    const auto info = probe(output);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_NEAR(info.value().durationSeconds(), 1.5, 1024.0 / 24000);
    EXPECT_EQ(entries(), (std::vector<std::string>{"meeting.m4a", "mic.aac"}));
}

// Stores the awaited result and the thread current after the await into the caller's variables.
QCoro::Task<> mixInBackground(std::vector<MixTrack> tracks, std::filesystem::path output, MixResult& result,
                              QThread*& resumedOn) {
    result = co_await mixdownInBackground(std::move(tracks), std::move(output));
    resumedOn = QThread::currentThread();
}

TEST_F(Mixdown, BackgroundMixResumesOnTheCallersThread) {
    const auto mic = track("mic.aac", 440, 1.0, 0.4f);
    MixResult result;
    QThread* resumedOn = nullptr;
    // waitFor runs the coroutine to completion before the checks below.
    QCoro::waitFor(mixInBackground({{mic, 0}}, file("meeting.m4a"), result, resumedOn));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(std::filesystem::exists(file("meeting.m4a")));
}

} // namespace
} // namespace tandemo::media
