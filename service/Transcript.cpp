/*
 * Renders a meeting's transcript segments for people and players. `paragraphs` groups segments by
 * pauses and length. `plainText` uses those paragraphs and `clock` to write a titled text. `srt`
 * and `vtt` write one cue per segment through `cueTime`, which differs between them only in the
 * separator before the milliseconds. All text goes through `oneLine` so a segment can never span
 * lines, and `vtt` also escapes markup characters.
 */
#include "Transcript.h"

#include <cmath>
#include <cstdio>

namespace tandemo::service::transcript {
namespace {

// A paragraph is measured from its own start to the end of the segment about to join it.
constexpr double longestParagraph = 60;

// "HH:MM:SS" + separator + "mmm".
std::string cueTime(double seconds, char separator) {
    // Negative times clamp to zero and round to whole milliseconds: 3723.4567 s gives 3723457 ms,
    // "01:02:03,457". Hours are not wrapped, so 100 hours or more widens the first field.
    const auto milliseconds = std::llround(std::max(0.0, seconds) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", milliseconds / 3600000, milliseconds / 60000 % 60,
                  milliseconds / 1000 % 60, separator, milliseconds % 1000);
    return text;
}

// Cue text is one line; a cue ends at its first empty line.
std::string oneLine(const std::string& text) {
    std::string line;
    // A CR LF pair becomes two spaces; without this, an empty line inside a segment would end a
    // cue early.
    for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

std::string vttEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : oneLine(text)) {
        switch (c) {
        // Each character is escaped on its own, so an existing "&amp;" in the text becomes
        // "&amp;amp;" and shows literally.
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::vector<Paragraph> paragraphs(const std::vector<TranscriptSegment>& segments, double pause) {
    std::vector<Paragraph> result;
    for (const auto& segment : segments) {
        // With the default 2 s pause, a paragraph ending at 10 s takes a segment starting at 11 s
        // (gap 1). A segment starting at 12 s opens a new one (gap 2). So does any segment ending
        // more than 60 s after the paragraph began.
        if (result.empty() || segment.start - result.back().end >= pause ||
            segment.end - result.back().start > longestParagraph) {
            result.push_back({segment.start, segment.end, {}});
        }
        // The end only grows, so an overlapping segment that ends earlier cannot shorten the
        // paragraph.
        result.back().end = std::max(result.back().end, segment.end);
        result.back().segments.push_back(segment);
    }
    return result;
}

std::string clock(double seconds) {
    // The value is floored, not rounded, so 59.9 s shows "00:59". Hours appear only from 3600 s
    // on: 125 s gives "02:05", and 3723.9 s gives "1:02:03".
    const auto whole = std::llround(std::floor(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string plainText(const std::string& title, const std::vector<TranscriptSegment>& segments) {
    // The title, then a blank line before each paragraph's "[mm:ss]" line.
    std::string text = oneLine(title) + "\n";
    for (const auto& paragraph : paragraphs(segments)) {
        text += "\n[" + clock(paragraph.start) + "]";
        for (const auto& segment : paragraph.segments) text += " " + oneLine(segment.text);
        text += "\n";
    }
    return text;
}

std::string srt(const std::vector<TranscriptSegment>& segments) {
    std::string text;
    // SubRip cue numbers start at 1 and follow the order of the segments.
    int number = 0;
    for (const auto& segment : segments) {
        text += std::to_string(++number) + "\n" + cueTime(segment.start, ',') + " --> " + cueTime(segment.end, ',') +
                "\n" + oneLine(segment.text) + "\n\n";
    }
    return text;
}

std::string vtt(const std::vector<TranscriptSegment>& segments) {
    // The header line must be followed by a blank line before the first cue.
    std::string text = "WEBVTT\n\n";
    for (const auto& segment : segments)
        text += cueTime(segment.start, '.') + " --> " + cueTime(segment.end, '.') + "\n" + vttEscaped(segment.text) + "\n\n";
    return text;
}

} // namespace tandemo::service::transcript
