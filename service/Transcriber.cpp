#include "Transcriber.h"

#include <cctype>
#include <sstream>
#include <thread>

namespace tandemo::service {

std::string cleanUpText(const std::string& words) {
    std::istringstream in(words);
    std::string word;
    std::string text;
    while (in >> word) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    if (text.empty()) return text;
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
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

Transcription TestTranscriber::transcribe(const DecodedAudio& audio) {
    std::optional<QueuedAnswer> next;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            next = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (!next) return audio.isSilent() ? Transcription::noSpeech() : Transcription::of(fixedText);
    std::this_thread::sleep_for(next->delay);
    return next->transcription;
}

} // namespace tandemo::service
