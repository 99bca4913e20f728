// The AAC writer and the probe, on real files: what goes in comes out with
// the right length and sound, and files cut short stay readable.
#include "MediaTestSupport.h"

#include "media/AacWriter.h"
#include "media/Mixdown.h"
#include "media/Probe.h"

#include <QProcess>
#include <QTemporaryDir>

#include "fakes/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandemo::media {
namespace {

using namespace testing;

// Each test gets its own temporary directory, which QTemporaryDir deletes with its contents when
// the fixture is destroyed. file() names paths inside it and entries() lists it.
class MediaFolder : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return std::filesystem::path(m_folder.path().toStdString()) / name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Returns bare names in directory order, unsorted; these tests only check whether the list
        // is empty.
        for (const auto& entry : std::filesystem::directory_iterator(file(""))) names.push_back(entry.path().filename());
        return names;
    }

private:
    QTemporaryDir m_folder;
};

// One writer case: the PCM format handed to the writer, the encoding settings, and how many
// seconds of tone to write.
struct RoundTrip {
    const char* name;
    AacSettings settings;
    PcmFormat input;
    double seconds;
};
// Names the case in test lists and failure messages (otherwise its bytes, padding included).
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class WriterRoundTrip : public MediaFolder, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WriterRoundTrip, LengthAndSoundComeBack) {
    const RoundTrip& c = GetParam();
    // The file extension is chosen to match the container selected by the settings.
    const auto path = file(c.settings.container == Container::adts ? "take.aac" : "take.m4a");
    const float amplitude = 0.4f;
    writeFile(path, c.input, c.settings, tone(440, c.input.sampleRate, c.input.channels, c.seconds, amplitude));

    const auto info = probe(path);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info.value().audioTrackCount, 1);
    EXPECT_EQ(info.value().sampleRate, c.settings.sampleRate);
    EXPECT_EQ(info.value().channels, c.settings.channels);
    // The expected count is at the encoded rate, not the input rate: the 48 kHz stereo dictation
    // case writes 2.5 s encoded at 16000 Hz, so 40000.
    const auto written = std::llround(c.seconds * c.settings.sampleRate);
    // Probed ADTS lengths come in 1024-sample frames, so for an expected count W the test accepts
    // anything from W − 8 to W + 1024.
    if (c.settings.container == Container::adts) {
        // Whole frames: never shorter, at most one frame of padding longer.
        EXPECT_GE(info.value().samples, written - 8);  // the resampler's filter may round off a few
        EXPECT_LE(info.value().samples, written + 1024);
    } else if (c.input.sampleRate == c.settings.sampleRate) {
        EXPECT_EQ(info.value().samples, written);
    } else {
        // A resampled M4A may be off by a few samples either way.
        EXPECT_NEAR(double(info.value().samples), double(written), 8.0);
    }

    // The tone, at the level it was written (channels averaged, not added).
    const Decoded decoded = decode(path);
    // The window starts at 0.5 s and stops 0.2 s before the end, so the edges of the tone do not
    // affect the measured amplitude.
    EXPECT_NEAR(toneAmplitude(decoded, 440, 0.5, c.seconds - 0.2), amplitude, 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WriterRoundTrip,
    ::testing::Values(RoundTrip{"dictationTake", dictationTakeSettings, {16000, 1}, 2.5},
                      RoundTrip{"dictationTakeFromStereo48k", dictationTakeSettings, {48000, 2}, 2.5},
                      RoundTrip{"meetingTrack", meetingTrackSettings, {24000, 1}, 3.0},
                      RoundTrip{"meetingTrackFromStereo44k", meetingTrackSettings, {44100, 2}, 3.0},
                      RoundTrip{"meetingMix", meetingMixSettings, {24000, 1}, 4.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Each refusal names what was tried, the path and a negative status, and leaves nothing behind:
// neither failed open creates a file, and a refused write does not close the writer.
TEST_F(MediaFolder, ErrorsSayWhatWasAttemptedAndLeaveNoFile) {
    const auto inMissingFolder = file("missing/take.m4a");
    AacWriter writer;
    // The parent folder does not exist, so the failure comes from creating the file and the writer
    // stays closed.
    Status opened = writer.open(inMissingFolder, {16000, 1}, dictationTakeSettings);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "create " + inMissingFolder.string() + " failed (-2)");
    EXPECT_FALSE(writer.isOpen());

    const auto badRate = file("bad.m4a");
    // A zero input rate is refused, and the message spells out both the input format and the
    // encoded format.
    opened = writer.open(badRate, {0, 1}, dictationTakeSettings);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "open " + badRate.string() +
                                         " for 1-channel 0 Hz input encoded as 1-channel 16000 Hz at 48000 bit/s "
                                         "failed (-22)");
    EXPECT_TRUE(entries().empty());

    Status written = writer.write(std::vector<float>(100));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "write audio to a writer that is not open failed (-22)");

    const auto path = file("take.m4a");
    ASSERT_TRUE(writer.open(path, {48000, 2}, dictationTakeSettings));
    opened = writer.open(path, {48000, 2}, dictationTakeSettings);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "open " + path.string() + " with a writer that is already open failed (-22)");
    // With 2 channels, 3 floats is not a whole number of frames, so the write is refused. The 4800
    // floats that follow make 2400 frames and are accepted.
    written = writer.write(std::vector<float>(3));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "write 3 samples of 2-channel audio to " + path.string() + " failed (-22)");
    EXPECT_TRUE(writer.write(std::vector<float>(4800)));  // still open after a refused write
    EXPECT_TRUE(writer.finish());
    EXPECT_FALSE(writer.isOpen());
}

// A writer destroyed without finish() still leaves a complete M4A, while cancel() deletes its
// partial file.
TEST_F(MediaFolder, UnfinishedM4aIsFinishedOnDestructionAndCancelRemovesTheFile) {
    const auto kept = file("kept.m4a");
    {
        AacWriter writer;
        ASSERT_TRUE(writer.open(kept, {16000, 1}, dictationTakeSettings));
        ASSERT_TRUE(writer.write(tone(440, 16000, 1, 1.5, 0.4f)));
        // framesWritten counts input frames: 1.5 s × 16000 = 24000.
        EXPECT_EQ(writer.framesWritten(), 24000);
    }
    // Only the destructor at the end of the block above can have completed this file. Input and
    // output are both 16 kHz mono, so the length is exact.
    const auto info = probe(kept);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info.value().samples, 24000);

    const auto cancelled = file("cancelled.m4a");
    AacWriter writer;
    ASSERT_TRUE(writer.open(cancelled, {16000, 1}, dictationTakeSettings));
    ASSERT_TRUE(writer.write(tone(440, 16000, 1, 1.0, 0.4f)));
    writer.cancel();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(std::filesystem::exists(cancelled));
}

TEST_F(MediaFolder, AdtsCutMidFrameReadsUpToItsLastWholeFrame) {
    const auto whole = file("whole.aac");
    writeFile(whole, {24000, 1}, meetingTrackSettings, tone(440, 24000, 1, 2.0, 0.4f));
    const QByteArray bytes = readBytes(whole);
    const auto frames = adtsFrameOffsets(bytes);
    // The cut needs frame index 30 to exist, and the last header must lie wholly inside the file
    // for the offsets to be trusted.
    ASSERT_GT(frames.size(), 40u);
    ASSERT_EQ(frames.back() + 7 <= std::size_t(bytes.size()), true);

    const std::size_t kept = 30;  // whole frames left; the 31st is cut inside its payload
    const auto cut = file("cut.aac");
    // This keeps everything before the 31st frame plus 20 bytes of it, which is its 7-byte header
    // and 13 payload bytes, so 30 frames remain whole.
    writeBytes(cut, bytes.left(qsizetype(frames[kept] + 20)));

    const auto info = probe(cut);
    ASSERT_TRUE(info) << info.error().text();
    // The probe reports 30 × 1024 = 30720 samples minus the 1024 of priming, so 29696. decode()
    // keeps the priming and returns all 30720.
    EXPECT_EQ(info.value().samples, std::int64_t(kept) * 1024 - 1024);  // less the priming frame
    const Decoded decoded = decode(cut);
    EXPECT_EQ(decoded.mono.size(), kept * 1024);
    EXPECT_NEAR(toneAmplitude(decoded, 440, 0.2, 1.2), 0.4, 0.03);

    // The mixer takes such a track as it is.
    const auto mixed = mixdown({{cut, 0}}, file("meeting.m4a"));
    ASSERT_TRUE(mixed) << mixed.error().text();
    EXPECT_EQ(mixed.value().samples, std::int64_t(kept) * 1024 - 1024);
}

// The writer is never finished here; probing the file while it is open shows what is already on
// disk.
TEST_F(MediaFolder, AdtsFramesReachTheFileAsTheyAreWritten) {
    const auto path = file("mic.aac");
    AacWriter writer;
    ASSERT_TRUE(writer.open(path, {24000, 1}, meetingTrackSettings));
    ASSERT_TRUE(writer.write(tone(440, 24000, 1, 2.0, 0.4f)));
    // Still open: everything but the frames the encoder holds back is readable.
    const auto info = probe(path);
    ASSERT_TRUE(info) << info.error().text();
    // The writer received 48000 frames (2.0 s at 24000). Up to three 1024-sample frames, 3072
    // samples, may still be held back, so the lower bound is 44928.
    EXPECT_GE(info.value().samples, 48000 - 3 * 1024);
}

TEST_F(MediaFolder, AdtsWriterKilledMidWriteLeavesADecodableFile) {
    const auto path = file("mic.aac");
    QProcess writer;
    // Runs the separate helper program whose path comes from TANDEMO_WRITE_UNTIL_KILLED, giving it
    // the file to write.
    writer.start(QStringLiteral(TANDEMO_WRITE_UNTIL_KILLED), {QString::fromStdString(path.string())});
    ASSERT_TRUE(writer.waitForStarted());
    const bool grew = tandemo::testing::processEventsUntil([&] {
        std::error_code ignored;
        // The error_code overload does not throw before the file exists. On error it returns the
        // largest size value, which passes the size test, so the error check is what keeps a
        // failed query from counting as growth.
        return std::filesystem::file_size(path, ignored) >= 48 * 1024 && !ignored;
    });
    // The child is killed before `grew` is asserted, so a failed test does not leave it running.
    writer.kill();  // SIGKILL: no destructor, no trailer
    ASSERT_TRUE(writer.waitForFinished());
    // If the file never grew, the helper's stderr, where it prints usage and writer errors,
    // explains why.
    ASSERT_TRUE(grew) << "the writer produced no file: " << writer.readAllStandardError().toStdString();
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    const auto info = probe(path);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_GT(info.value().durationSeconds(), 5.0);
    const Decoded decoded = decode(path);
    // The last half second is excluded, since the kill may have cut the stream anywhere near its
    // end.
    EXPECT_NEAR(toneAmplitude(decoded, 440, 0.5, info.value().durationSeconds() - 0.5), 0.4, 0.03);
}

// A video-only file probes successfully but gives back a default-constructed AudioInfo.
TEST_F(MediaFolder, ProbeCountsNoAudioTrackInAVideo) {
    const auto video = file("screen.mp4");
    writeVideoOnlyMp4(video);
    const auto info = probe(video);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info.value(), AudioInfo{});
}

TEST_F(MediaFolder, ProbeRefusesWhatIsNotAnAudioFile) {
    const auto missing = file("missing.aac");
    auto info = probe(missing);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text(), "open " + missing.string() + " failed (-2)");

    const auto garbage = file("garbage.aac");
    // 4096 copies of a single byte are in no recognisable format. Only the start of the message is
    // checked because the status number may vary.
    writeBytes(garbage, QByteArray(4096, '\x5a'));
    info = probe(garbage);
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().text().starts_with("open " + garbage.string() + " failed (")) << info.error().text();

    // A concat list dressed as a track must not make us read another file.
    writeFile(file("secret.aac"), {24000, 1}, meetingTrackSettings, tone(440, 24000, 1, 1.0, 0.4f));
    const auto list = file("list.aac");
    writeBytes(list, "ffconcat version 1.0\nfile 'secret.aac'\n");
    info = probe(list);
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().text().starts_with("open " + list.string() + " failed (")) << info.error().text();
}

} // namespace
} // namespace tandemo::media
