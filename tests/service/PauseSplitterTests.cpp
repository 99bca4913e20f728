// Cutting a meeting into stretches of speech at its pauses, as the decoder
// hands the audio over in pieces of any size.
#include "PauseSplitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tandemo::service;
using ::testing::DoubleNear;

namespace {

constexpr int rate = DecodedAudio::sampleRate;

// A recording: `noise` (dBFS RMS, white) throughout, and a 300 Hz tone of
// `level` (dBFS peak) during each span.
struct Recording {
    double seconds = 0;
    double noise = -120;
    std::vector<std::tuple<double, double, double>> tones; // start, end, level

    std::vector<std::int16_t> samples() const {
        std::vector<std::int16_t> result(std::size_t(seconds * rate));
        std::mt19937 random(7);
        std::normal_distribution<double> gaussian(0, std::pow(10, noise / 20) * 32767);
        for (std::size_t i = 0; i < result.size(); ++i) {
            const double t = double(i) / rate;
            double value = gaussian(random);
            for (const auto& [start, end, level] : tones)
                if (t >= start && t < end) value += std::pow(10, level / 20) * 32767 * std::sin(2 * std::numbers::pi * 300 * t);
            result[i] = std::int16_t(std::clamp(value, -32768.0, 32767.0));
        }
        return result;
    }
};

// Feeds the samples in pieces of `piece` samples, as a decoder would.
std::vector<PauseSplitter::Piece> split(const std::vector<std::int16_t>& samples, std::size_t piece,
                                        PauseSplitter::Settings settings = {}) {
    PauseSplitter splitter(settings);
    std::vector<PauseSplitter::Piece> pieces;
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        auto done = splitter.add(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
        pieces.insert(pieces.end(), done.begin(), done.end());
    }
    auto last = splitter.finish();
    pieces.insert(pieces.end(), last.begin(), last.end());
    EXPECT_DOUBLE_EQ(splitter.secondsSeen(), double(samples.size()) / rate);
    return pieces;
}

TEST(PauseSplitterTest, CutsAtPausesButNotBetweenWords) {
    // Words 0.3 s apart stay together; 1 s of quiet ends a stretch.
    const Recording recording{6, -120, {{0.5, 1.5, -6}, {1.8, 2.5, -20}, {3.5, 4.0, -6}, {5.2, 6.0, -6}}};
    for (const std::size_t piece : {std::size_t(1), std::size_t(777), std::size_t(1024), std::size_t(96000)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const auto pieces = split(recording.samples(), piece);
        ASSERT_EQ(pieces.size(), 3u);
        const double expected[][2] = {{0.5, 2.5}, {3.5, 4.0}, {5.2, 6.0}};
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_THAT(pieces[i].speechStart, DoubleNear(expected[i][0], 0.021));
            EXPECT_THAT(pieces[i].speechEnd, DoubleNear(expected[i][1], 0.021));
            // 0.2 s of margin each side, where the recording has it.
            EXPECT_THAT(pieces[i].audioStart, DoubleNear(expected[i][0] - 0.2, 0.021));
            const double audioEnd = pieces[i].audioStart + pieces[i].audio.durationSeconds();
            EXPECT_THAT(audioEnd, DoubleNear(std::min(expected[i][1] + 0.2, 6.0), 0.021));
        }
    }
}

TEST(PauseSplitterTest, TheRoomsNoiseIsNotSpeech) {
    // A noisy room: the noise never counts, quieter speech above it does.
    const Recording noisy{5, -42, {{1.0, 2.0, -12}, {3.0, 4.0, -20}}};
    const auto pieces = split(noisy.samples(), 4000);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_THAT(pieces[0].speechStart, DoubleNear(1.0, 0.05));
    EXPECT_THAT(pieces[1].speechEnd, DoubleNear(4.0, 0.05));

    EXPECT_TRUE(split(Recording{5, -55, {}}.samples(), 4000).empty()) << "a faint hiss alone";
    EXPECT_TRUE(split(Recording{5, -120, {{1, 2, -60}}}.samples(), 4000).empty()) << "below -50 dBFS";
}

TEST(PauseSplitterTest, ContinuousSpeechIsCutAtItsQuietestRecentMomentAndNeverHeldLonger) {
    // 70 s without a pause, with short dips (still speech) at 26.5 s and 53 s.
    const Recording talk{70, -120, {{0, 26.5, -6}, {26.5, 26.6, -30}, {26.6, 53, -6}, {53, 53.1, -32}, {53.1, 70, -6}}};
    const auto pieces = split(talk.samples(), 4096);
    ASSERT_EQ(pieces.size(), 3u);
    // Inside each dip.
    EXPECT_THAT(pieces[1].audioStart, DoubleNear(26.55, 0.051));
    EXPECT_THAT(pieces[2].audioStart, DoubleNear(53.05, 0.051));
    double covered = 0;
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.audio.durationSeconds(), 30.0);
        EXPECT_THAT(piece.audioStart, DoubleNear(covered, 0.001)) << "nothing lost between pieces";
        covered = piece.audioStart + piece.audio.durationSeconds();
    }
    EXPECT_THAT(covered, DoubleNear(70, 0.001));
}

} // namespace
