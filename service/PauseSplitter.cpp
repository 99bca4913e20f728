/*
 * Cuts a stream of samples into pieces of speech, frame by frame. add slices the input into 20 ms
 * frames and carries a short tail in partial_. frame measures each frame with levelOf and
 * classifies it with isSpeech, whose deque keeps a running minimum of recent levels as the noise
 * estimate. While no stretch is open, frame keeps only the margin; a speech frame opens a stretch,
 * a long enough pause closes it through close, and reaching maxFrames_ cuts it through split.
 * finish flushes whatever is still open.
 */
#include "PauseSplitter.h"

#include <algorithm>
#include <cmath>

namespace tandemo::service {
namespace {

// At 16 kHz a frame is 320 samples; framesPerSecond must agree with this divisor.
constexpr std::size_t frameSamples = DecodedAudio::sampleRate / 50; // 20 ms
constexpr double framesPerSecond = 50;
constexpr double speechFloor = -50;  // dBFS
constexpr double aboveNoise = 12;    // dB
constexpr double loudestNoise = -35; // dBFS
// 150 frames make up the 3 s noise window.
constexpr std::int64_t noiseWindowFrames = 3 * 50;
// split looks for its cut in the last 5 s, which is 250 frames.
constexpr double splitSearchSeconds = 5;

double levelOf(std::span<const std::int16_t> samples) {
    double sumOfSquares = 0;
    for (const auto sample : samples) sumOfSquares += double(sample) * double(sample);
    // Takes the RMS over the frame as a fraction of full scale, then converts it to dBFS with a
    // floor of -100. A steady amplitude of 3277 gives about 0.1, which is -20 dBFS.
    const double rms = std::sqrt(sumOfSquares / double(samples.size())) / 32768.0;
    return std::max(-100.0, 20 * std::log10(std::max(rms, 1e-10)));
}

double seconds(std::int64_t samples) { return double(samples) / DecodedAudio::sampleRate; }

// Rounds to whole frames: 0.6 s gives 30, 0.2 s gives 10 and 30 s gives 1500.
std::size_t frames(double secondsValue) { return std::size_t(std::lround(secondsValue * framesPerSecond)); }

} // namespace

PauseSplitter::PauseSplitter() : PauseSplitter(Settings{}) {}

// The floors stop a zero pause from closing the stretch on every frame. They also keep split's
// search, which never cuts at frame 0, from getting an empty range.
PauseSplitter::PauseSplitter(Settings settings)
    : settings_(settings), minPauseFrames_(std::max<std::size_t>(1, frames(settings.minPause))),
      maxFrames_(std::max<std::size_t>(2, frames(settings.maxSeconds))), marginFrames_(frames(settings.margin)) {}

// Includes the samples still waiting in partial_.
double PauseSplitter::secondsSeen() const { return seconds(seen_ + std::int64_t(partial_.size())); }

std::vector<PauseSplitter::Piece> PauseSplitter::add(std::span<const std::int16_t> samples) {
    std::vector<Piece> done;
    // A tail left by the previous call is completed first. If it is still short of a frame,
    // everything waits for the next call.
    if (!partial_.empty()) {
        const auto take = std::min(frameSamples - partial_.size(), samples.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        samples = samples.subspan(take);
        if (partial_.size() < frameSamples) return done;
        frame(partial_, done);
        partial_.clear();
    }
    while (samples.size() >= frameSamples) {
        frame(samples.first(frameSamples), done);
        samples = samples.subspan(frameSamples);
    }
    // Fewer than 320 samples remain here, and they are kept for the next call.
    partial_.assign(samples.begin(), samples.end());
    return done;
}

std::vector<PauseSplitter::Piece> PauseSplitter::finish() {
    std::vector<Piece> done;
    // Only a stretch that holds speech is emitted; one left without speech after a split is
    // dropped. The stretch keeps its speech plus the margin after it, as a pause would leave it.
    if (open_ && speechStart_ >= 0) {
        // speechEnd_ and start_ both lie on frame boundaries, so this division is exact.
        const std::size_t speechFrames = std::size_t(speechEnd_ - start_) / frameSamples;
        const std::size_t keep = std::min(levels_.size(), speechFrames + marginFrames_);
        // The last partial frame belongs to the stretch only when the stretch reaches the end.
        const bool toTheEnd = keep == levels_.size();
        close(keep, done);
        if (toTheEnd) done.back().audio.samples.insert(done.back().audio.samples.end(), partial_.begin(), partial_.end());
    }
    // The tail is counted in seen_ whether or not it was emitted.
    seen_ += std::int64_t(partial_.size());
    partial_.clear();
    open_ = false;
    audio_.clear();
    levels_.clear();
    return done;
}

bool PauseSplitter::isSpeech(double level) {
    // quietest_ holds rising levels: each new frame evicts louder or equal ones from the back, and
    // frames older than 150 drop off the front, so the front is the minimum of the last 3 s. In a
    // -60 dBFS room a frame must be above -48 to count as speech. With a -30 minimum, capped to
    // -35, it must be above -23.
    const std::int64_t frame = frames_++;
    while (!quietest_.empty() && quietest_.back().second >= level) quietest_.pop_back();
    quietest_.emplace_back(frame, level);
    while (quietest_.front().first <= frame - noiseWindowFrames) quietest_.pop_front();
    const double noise = std::min(quietest_.front().second, loudestNoise);
    return level > speechFloor && level > noise + aboveNoise;
}

void PauseSplitter::frame(std::span<const std::int16_t> samples, std::vector<Piece>& done) {
    const double level = levelOf(samples);
    const bool speech = isSpeech(level);
    // frameStart is the frame's first sample, taken before seen_ moves past it.
    const std::int64_t frameStart = seen_;
    seen_ += std::int64_t(samples.size());

    if (!open_) {
        // Between stretches only the margin (and this frame) is kept, for the next one.
        audio_.insert(audio_.end(), samples.begin(), samples.end());
        levels_.push_back(level);
        // Keeps at most marginFrames_ + 1 frames, so with 0.2 s the audio before a stretch is 10
        // frames plus the opening one.
        if (levels_.size() > marginFrames_ + 1) {
            audio_.erase(audio_.begin(), audio_.begin() + std::ptrdiff_t(frameSamples));
            levels_.erase(levels_.begin());
        }
        if (!speech) return;
        open_ = true;
        // The stretch begins at the oldest kept frame: with 10 margin frames kept, start_ lies 11
        // frames before seen_.
        start_ = seen_ - std::int64_t(audio_.size());
        speechStart_ = frameStart;
        speechEnd_ = seen_;
        quietFrames_ = 0;
        return;
    }

    audio_.insert(audio_.end(), samples.begin(), samples.end());
    levels_.push_back(level);
    if (speech) {
        if (speechStart_ < 0) speechStart_ = frameStart;
        speechEnd_ = seen_;
        quietFrames_ = 0;
    } else {
        ++quietFrames_;
    }
    // With the default settings, 30 quiet frames end the stretch.
    if (quietFrames_ >= minPauseFrames_) {
        if (speechStart_ < 0) {
            // A stretch split off at its longest that held no more speech.
            open_ = false;
            // The speechless remainder goes back to the closed state and keeps its last margin
            // frames as lead-in.
            audio_.erase(audio_.begin(), audio_.end() - std::ptrdiff_t(std::min(levels_.size(), marginFrames_) * frameSamples));
            levels_.erase(levels_.begin(), levels_.end() - std::ptrdiff_t(std::min(levels_.size(), marginFrames_)));
            return;
        }
        // Emits the speech plus up to marginFrames_ after it. For example, with start_ at 0,
        // speech up to frame 100, a margin of 10 and 30 quiet frames, 110 frames go out, and of
        // the 20 left the last 10 become the next margin.
        const std::size_t speechFrames = std::size_t(speechEnd_ - start_) / frameSamples;
        close(std::min(levels_.size(), speechFrames + marginFrames_), done);
        return;
    }
    // Reached only while no pause has closed the stretch.
    if (levels_.size() >= maxFrames_) split(done);
}

void PauseSplitter::close(std::size_t frameCount, std::vector<Piece>& done) {
    Piece piece;
    piece.audioStart = seconds(start_);
    piece.speechStart = seconds(speechStart_);
    // The speech end is clamped to the end of the emitted audio.
    piece.speechEnd = seconds(std::min(speechEnd_, start_ + std::int64_t(frameCount * frameSamples)));
    piece.audio.samples.assign(audio_.begin(), audio_.begin() + std::ptrdiff_t(frameCount * frameSamples));
    done.push_back(std::move(piece));

    // The quiet after the stretch: its last frames are the margin of the next.
    const std::size_t rest = levels_.size() - frameCount;
    const std::size_t keep = std::min(rest, marginFrames_);
    audio_.erase(audio_.begin(), audio_.end() - std::ptrdiff_t(keep * frameSamples));
    levels_.erase(levels_.begin(), levels_.end() - std::ptrdiff_t(keep));
    open_ = false;
    speechStart_ = -1;
    quietFrames_ = 0;
}

void PauseSplitter::split(std::vector<Piece>& done) {
    // Searches the last 250 frames, or from frame 1 when the stretch is shorter, and never frame
    // 0, so the piece holds at least one frame. With 1500 frames the search covers frames 1250 to
    // 1499; min_element takes the earliest of equal levels.
    const std::size_t searchFrom = levels_.size() > frames(splitSearchSeconds) ? levels_.size() - frames(splitSearchSeconds) : 1;
    const auto quietest = std::min_element(levels_.begin() + std::ptrdiff_t(std::max<std::size_t>(searchFrom, 1)), levels_.end());
    const std::size_t cut = std::size_t(quietest - levels_.begin());

    // The quietest frame starts the remainder, not the piece.
    const std::int64_t cutSample = start_ + std::int64_t(cut * frameSamples);
    Piece piece;
    piece.audioStart = seconds(start_);
    piece.speechStart = seconds(speechStart_);
    piece.speechEnd = seconds(std::min(speechEnd_, cutSample));
    piece.audio.samples.assign(audio_.begin(), audio_.begin() + std::ptrdiff_t(cut * frameSamples));
    done.push_back(std::move(piece));

    audio_.erase(audio_.begin(), audio_.begin() + std::ptrdiff_t(cut * frameSamples));
    levels_.erase(levels_.begin(), levels_.begin() + std::ptrdiff_t(cut));
    start_ = cutSample;
    // The remainder holds speech only if speech ran past the cut. Otherwise it stays open as a
    // speechless stretch until a pause drops it or speech arrives.
    speechStart_ = speechEnd_ > cutSample ? cutSample : -1;
}

} // namespace tandemo::service
