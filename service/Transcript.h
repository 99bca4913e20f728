#pragma once

#include "Storage.h"

#include <string>
#include <vector>

namespace tandemo::service {

// A meeting's transcript in the shapes people read and players load.
namespace transcript {

// Paragraphs of a transcript: a new one after a pause of `pause` seconds or
// more, or once a paragraph has run for a minute.
struct Paragraph {
    double start = 0;
    double end = 0;
    std::vector<TranscriptSegment> segments;
};
std::vector<Paragraph> paragraphs(const std::vector<TranscriptSegment>& segments, double pause = 2.0);

// "1:02:03" or "02:03": a clock position for people.
std::string clock(double seconds);

// Plain text: a title line, then each paragraph after its "[02:03]".
std::string plainText(const std::string& title, const std::vector<TranscriptSegment>& segments);
// SubRip: numbered cues, "00:00:01,000 --> 00:00:04,500".
std::string srt(const std::vector<TranscriptSegment>& segments);
// WebVTT: "WEBVTT", then cues "00:00:01.000 --> 00:00:04.500" with the text escaped.
std::string vtt(const std::vector<TranscriptSegment>& segments);

} // namespace transcript
} // namespace tandemo::service
