/*
 * Turns interleaved float samples into meter readings. Each frame's channels are averaged into one
 * mono value, which is then either squared and averaged to give power or compared to find the
 * peak.
 */
#include "Levels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tandemo::pulse {

namespace {

// Calls `use` with the mono mix of every whole frame.
template <typename Use>
void forEachMixedFrame(std::span<const float> samples, int channels, Use use) {
    if (channels <= 0) return;
    const std::size_t width = static_cast<std::size_t>(channels);
    const float scale = 1.0f / static_cast<float>(channels);
    // A trailing partial frame is dropped: 5 samples in 2 channels give 2 frames, and the last
    // sample is ignored.
    for (std::size_t frame = 0; frame + width <= samples.size(); frame += width) {
        float sum = 0.0f;
        for (std::size_t channel = 0; channel < width; ++channel) sum += samples[frame + channel];
        use(sum * scale);
    }
}

} // namespace

double meanSquareOfMix(std::span<const float> samples, int channels) {
    double total = 0.0;
    std::size_t frames = 0;
    forEachMixedFrame(samples, channels, [&](float value) {
        total += static_cast<double>(value) * value;
        ++frames;
    });
    // With no whole frame, or with channels ≤ 0, the result is 0, which powerDecibels reads as
    // silence.
    return frames ? total / static_cast<double>(frames) : 0.0;
}

float powerDecibels(double meanSquare) {
    if (!(meanSquare > 0.0)) return silenceDecibels;
    // A mean square of 0.01 gives 10·log10(0.01) = -20 dB. Anything above 1 clamps to 0, and
    // anything below 1e-16 clamps to -160.
    return std::clamp(static_cast<float>(10.0 * std::log10(meanSquare)), silenceDecibels, 0.0f);
}

float peakOfMix(std::span<const float> samples, int channels) {
    float peak = 0.0f;
    forEachMixedFrame(samples, channels, [&](float value) { peak = std::max(peak, std::fabs(value)); });
    // Mixing averages the channels, so the peak exceeds 1 only when the samples themselves are
    // over full scale.
    return std::min(peak, 1.0f);
}

} // namespace tandemo::pulse
