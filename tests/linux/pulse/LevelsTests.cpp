/*
 * Checks the level helpers against hand-worked samples. meanSquareOfMix averages each frame's
 * channels before squaring and ignores a trailing partial frame. powerDecibels turns a mean square
 * into dBFS, bounded below at -160 and above at 0. peakOfMix returns the largest magnitude of the
 * mono mix, capped at 1.
 */
#include "platform/linux/pulse/Levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tandemo::pulse {
namespace {

TEST(Levels, PowerOfTheMonoMixInDecibels) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        int channels;
        float decibels;
    };
    const Case cases[] = {
        {"no samples", {}, 1, -160.0f},
        {"digital silence", {0.0f, 0.0f, 0.0f, 0.0f}, 1, -160.0f},
        {"full-scale square", {1.0f, -1.0f, 1.0f, -1.0f}, 1, 0.0f},
        {"half-scale square", {0.5f, -0.5f}, 1, -6.0206f},
        {"quieter than the floor", {1e-9f, -1e-9f}, 1, -160.0f},
        {"stereo channels are averaged, not summed", {0.5f, 0.5f, -0.5f, -0.5f}, 2, -6.0206f},
        {"opposite channels cancel", {0.5f, -0.5f, -0.5f, 0.5f}, 2, -160.0f},
        {"over full scale reads 0", {2.0f, -2.0f}, 1, 0.0f},
        {"a trailing partial frame is ignored", {0.5f, 0.5f, 1.0f}, 2, -6.0206f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(powerDecibels(meanSquareOfMix(c.samples, c.channels)), c.decibels, 1e-3) << c.name;
}

TEST(Levels, PeakOfTheMonoMix) {
    EXPECT_EQ(peakOfMix({}, 1), 0.0f);
    EXPECT_FLOAT_EQ(peakOfMix(std::vector<float>{0.1f, -0.7f, 0.3f}, 1), 0.7f);
    // The two stereo frames mix to (0.8+0.4)/2 = 0.6 and (-0.2-0.2)/2 = -0.2, so the peak is 0.6.
    EXPECT_FLOAT_EQ(peakOfMix(std::vector<float>{0.8f, 0.4f, -0.2f, -0.2f}, 2), 0.6f);
    // A magnitude of 1.7 is reported as 1.
    EXPECT_EQ(peakOfMix(std::vector<float>{-1.7f}, 1), 1.0f);
}

} // namespace
} // namespace tandemo::pulse
