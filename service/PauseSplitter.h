#pragma once

#include "AudioDecoder.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tandemo::service {

// Cuts a recording into stretches of speech at its pauses as the audio
// arrives (mono 16 kHz), holding no more than one stretch at a time. A 20 ms
// frame is speech when it is louder than -50 dBFS and 12 dB above the room's
// noise: the quietest frame of the last 3 s, taken as no louder than
// -35 dBFS (so steady speech or a tone is not mistaken for noise). A stretch
// ends after `minPause` without speech, or at `maxSeconds` at its quietest
// recent frame; silence between stretches is dropped.
class PauseSplitter {
public:
    struct Settings {
        double minPause = 0.6;    // seconds of quiet that end a stretch
        double maxSeconds = 30;   // longest stretch handed to a recogniser
        double margin = 0.2;      // audio kept before and after the speech
    };

    // A stretch to transcribe; times in seconds from the recording's start.
    struct Piece {
        double audioStart = 0; // where `audio` starts
        double speechStart = 0;
        double speechEnd = 0;
        DecodedAudio audio;
    };

    PauseSplitter();
    explicit PauseSplitter(Settings settings);

    // Takes the next samples; answers the stretches they completed.
    std::vector<Piece> add(std::span<const std::int16_t> samples);
    // The recording has ended: answers the stretch still open, if any.
    std::vector<Piece> finish();
    // Seconds of audio taken so far.
    double secondsSeen() const;

private:
    void frame(std::span<const std::int16_t> samples, std::vector<Piece>& done);
    bool isSpeech(double level);
    // Emits the open stretch's first `frames` frames; what follows of it
    // becomes the margin before the next stretch.
    void close(std::size_t frames, std::vector<Piece>& done);
    // Splits a stretch that reached its longest at its quietest recent frame.
    void split(std::vector<Piece>& done);

    Settings settings_;
    std::size_t minPauseFrames_;
    std::size_t maxFrames_;
    std::size_t marginFrames_;
    std::vector<std::int16_t> partial_; // samples short of a whole frame
    std::int64_t seen_ = 0;             // samples taken in whole frames
    std::int64_t frames_ = 0;
    std::deque<std::pair<std::int64_t, double>> quietest_; // (frame, level) of the last 3 s, levels rising

    bool open_ = false;
    std::int64_t start_ = 0;          // first sample of the open stretch
    std::vector<std::int16_t> audio_; // whole frames
    std::vector<double> levels_;      // one per frame of audio_
    std::int64_t speechStart_ = -1;   // sample; -1 while the stretch holds no speech
    std::int64_t speechEnd_ = 0;
    std::size_t quietFrames_ = 0;
};

} // namespace tandemo::service
