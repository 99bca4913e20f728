/*
 * Builds transcription deadlines, normalises recogniser output and provides a scripted transcriber
 * for tests. The test transcriber keeps a queue of answers behind one mutex: `enqueue` and `clear`
 * change the queue, and `transcribe` takes the front answer, then waits for that answer's delay or
 * the cutoff, whichever comes first.
 */
#include "Transcriber.h"

#include <cctype>
#include <sstream>

namespace tandemo::service {

Cutoff Cutoff::in(double seconds, std::stop_token stop) {
    // A fractional `seconds` becomes whole clock ticks, truncating, so 1.5 gives a deadline one
    // and a half seconds after now.
    const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return Cutoff{Clock::now() + span, std::move(stop)};
}

std::string cleanUpText(const std::string& words) {
    std::istringstream in(words);
    std::string word;
    std::string text;
    // Stream extraction splits on any whitespace, so runs of spaces and newlines collapse and edge
    // whitespace drops: "  hello   world\n" becomes "hello world", then "Hello world.".
    while (in >> word) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    if (text.empty()) return text;
    // The unsigned char cast keeps non-ASCII bytes out of the range where `toupper` and `ispunct`
    // are undefined.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    // A text already ending in punctuation keeps it: "Done?" stays as it is.
    if (!std::ispunct(static_cast<unsigned char>(text.back()))) text += '.';
    return text;
}

void TestTranscriber::enqueue(QueuedAnswer answer) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(answer));
}

void TestTranscriber::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

Transcription TestTranscriber::transcribe(const DecodedAudio& audio, const Cutoff& cutoff) {
    std::unique_lock lock(mutex_);
    // With nothing queued there is no delay and no wait.
    if (queue_.empty()) return audio.isSilent() ? Transcription::noSpeech() : Transcription::of(fixedText);
    QueuedAnswer next = std::move(queue_.front());
    queue_.pop_front();
    // The delay counts from when the answer is taken off the queue, not from when it was queued.
    const auto answerAt = Cutoff::Clock::now() + next.delay;
    // Nothing ever notifies: this is a wait that the stop token can end early.
    auto stop = cutoff.stop;
    // The mutex is released during the wait, so `enqueue` and `clear` from other threads are not
    // held up by a slow answer.
    wake_.wait_until(lock, stop, std::min(answerAt, cutoff.deadline), [] { return false; });
    // Only a cutoff that came before the answer's time fails. With a 500 ms delay and a 200 ms
    // deadline, the wait ends at 200 ms, `passed()` is true and now is before `answerAt`, so the
    // result is a failure. A stop request ends the wait the same way.
    if (cutoff.passed() && Cutoff::Clock::now() < answerAt) return Transcription::failure("the recogniser did not answer in time");
    return next.transcription;
}

} // namespace tandemo::service
