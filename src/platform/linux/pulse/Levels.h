#pragma once

#include <span>

namespace tandemo::pulse {

// The floor of a level meter: what complete silence reads, in dBFS.
inline constexpr float silenceDecibels = -160.0f;

// The mean square of the mono mix (the average of the channels, frame by frame)
// of interleaved `samples` with `channels` channels; 0 for no samples.
double meanSquareOfMix(std::span<const float> samples, int channels);

// A mean square as decibels relative to full scale, from -160 (silence or
// quieter) to 0 (a full-scale square wave).
float powerDecibels(double meanSquare);

// The largest magnitude among the samples of the mono mix, at most 1.
float peakOfMix(std::span<const float> samples, int channels);

} // namespace tandemo::pulse
