// What the service takes for silence, and how it prepares audio for the
// offline recogniser: a quiet microphone is still someone speaking.
#include "PocketsphinxTranscriber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tandemo::service;

namespace {

constexpr int rate = DecodedAudio::sampleRate;

// `seconds` of white noise at `noise` dBFS RMS with a 200 Hz tone of
// `level` dBFS peak switched on and off every half second, like words.
DecodedAudio audio(double seconds, double noise, double level) {
    DecodedAudio result;
    std::mt19937 random(3);
    std::normal_distribution<double> gaussian(0, std::pow(10, noise / 20) * 32767);
    for (int i = 0; i < int(seconds * rate); ++i) {
        const double t = double(i) / rate;
        const bool speaking = int(t * 2) % 2 == 1;
        const double value = gaussian(random) + (speaking ? std::pow(10, level / 20) * 32767 * std::sin(2 * std::numbers::pi * 200 * t) : 0);
        result.samples.push_back(std::int16_t(std::clamp(value, -32768.0, 32767.0)));
    }
    return result;
}

TEST(SpeechLevelsTest, SilenceIsNothingAboveAQuietRoomOrASteadyFaintNoise) {
    struct Case {
        const char* name;
        DecodedAudio take;
        bool silent;
    };
    const Case cases[] = {
        {"digital silence", audio(2, -200, -200), true},
        {"an empty take", DecodedAudio{}, true},
        {"a quiet room", audio(2, -65, -200), true},
        {"a steady faint hiss", audio(2, -48, -200), true},
        {"a loud fan", audio(2, -35, -200), false},
        {"a distant voice", audio(2, -200, -40), false},
        {"a distant voice in a quiet room", audio(2, -62, -40), false},
        {"a close voice", audio(2, -50, -6), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.take.isSilent(), c.silent) << c.name;
}

TEST(SpeechLevelsTest, TheRecogniserHearsPeaksAtACommonLevelOverAFaintNoiseFloor) {
    for (const double level : {-30.0, -20.0, -3.0}) {
        SCOPED_TRACE(level);
        const DecodedAudio take = audio(2, -200, level);
        const auto conditioned = PocketsphinxTranscriber::conditioned(take.samples);
        ASSERT_EQ(conditioned.size(), take.samples.size());
        int peak = 0;
        double quietSquares = 0;
        for (std::size_t i = 0; i < conditioned.size(); ++i) {
            peak = std::max(peak, std::abs(int(conditioned[i])));
            if (i < std::size_t(rate / 2)) quietSquares += double(conditioned[i]) * conditioned[i];
        }
        EXPECT_NEAR(20 * std::log10(peak / 32767.0), -3, 0.5);
        const double floor = 20 * std::log10(std::sqrt(quietSquares / (rate / 2)) / 32767.0);
        EXPECT_NEAR(floor, -50, 2) << "the first half second, where nobody speaks";
        EXPECT_EQ(PocketsphinxTranscriber::conditioned(take.samples), conditioned) << "the same take, the same audio";
    }
    // At most 30 dB more: a hiss is not made into a voice.
    auto peakOf = [](const std::vector<std::int16_t>& samples) {
        int peak = 0;
        for (const auto sample : samples) peak = std::max(peak, std::abs(int(sample)));
        return 20 * std::log10(peak / 32767.0);
    };
    EXPECT_NEAR(peakOf(PocketsphinxTranscriber::conditioned(audio(2, -200, -45).samples)), -15, 0.5);
    EXPECT_LT(peakOf(PocketsphinxTranscriber::conditioned(audio(1, -70, -200).samples)), -25);
}

} // namespace
