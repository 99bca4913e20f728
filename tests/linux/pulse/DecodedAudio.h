#pragma once

#include <string>
#include <vector>

namespace tandemo::testing {

// A whole audio file decoded to its mono mix, for checking what a recorder
// wrote. ADTS files keep the encoder's 1024 priming samples; M4A files leave
// them out (their edit list says so).
struct DecodedAudio {
    bool opened = false;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // mono mix
    int decodeErrors = 0;        // packets the decoder refused (a frame cut short)

    double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0.0; }
    // Mean power of the mix in dBFS (-160 for silence).
    float powerDecibels() const;
};

DecodedAudio decodeAudio(const std::string& path);

} // namespace tandemo::testing
