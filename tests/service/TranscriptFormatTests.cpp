// A meeting's transcript as people read it and as players load it.
#include "Transcript.h"

#include <gtest/gtest.h>

using namespace tandemo::service;

namespace {

// The second segment holds markup characters and a line break to exercise escaping and joining,
// and the third lies past an hour with a fraction that needs all three millisecond digits.
const std::vector<TranscriptSegment> segments{
    {1.0, 4.5, "Good morning."},
    {5.25, 7.0, "Is <everyone> here & ready?\nLet's start."},
    {3725.5, 3727.004, "One hour in."},
};

TEST(TranscriptFormatTest, SubRipNumbersItsCuesWithCommaMilliseconds) {
    // 3725.5 s is 1 h 2 min 5.5 s, giving 01:02:05,500; the line break in the text becomes a space
    // and the markup is left unescaped.
    EXPECT_EQ(transcript::srt(segments), "1\n00:00:01,000 --> 00:00:04,500\nGood morning.\n\n"
                                         "2\n00:00:05,250 --> 00:00:07,000\nIs <everyone> here & ready? Let's start.\n\n"
                                         "3\n01:02:05,500 --> 01:02:07,004\nOne hour in.\n\n");
    // No segments give an empty string, with no header or cue.
    EXPECT_EQ(transcript::srt({}), "");
}

TEST(TranscriptFormatTest, WebVttEscapesItsCueText) {
    // The format differs from SubRip in its header, in having no cue numbers, in using a full stop
    // before the milliseconds, and in escaping <, > and &.
    EXPECT_EQ(transcript::vtt(segments), "WEBVTT\n\n"
                                         "00:00:01.000 --> 00:00:04.500\nGood morning.\n\n"
                                         "00:00:05.250 --> 00:00:07.000\nIs &lt;everyone&gt; here &amp; ready? Let's start.\n\n"
                                         "01:02:05.500 --> 01:02:07.004\nOne hour in.\n\n");
}

TEST(TranscriptFormatTest, PlainTextIsTheTitleAndTimedParagraphs) {
    // The first two segments, 0.75 s apart, form a single paragraph. The clock reads MM:SS under
    // an hour and H:MM:SS from an hour on.
    EXPECT_EQ(transcript::plainText("Weekly sync", segments), "Weekly sync\n\n"
                                                              "[00:01] Good morning. Is <everyone> here & ready? Let's start.\n\n"
                                                              "[1:02:05] One hour in.\n");
}

TEST(TranscriptFormatTest, ParagraphsBreakAtLongPausesAndAfterAMinute) {
    std::vector<TranscriptSegment> talk;
    // Segments start every 5 s and last 4.5 s, so the 0.5 s gaps never break a paragraph. Starts 0
    // to 55 give 12 segments, the segment at 60 opens the second paragraph, and starts 60 to 95
    // give 8.
    for (int i = 0; i < 20; ++i) talk.push_back({i * 5.0, i * 5.0 + 4.5, "Part " + std::to_string(i) + "."});
    // The last segment starts 10.5 s after the one before ends (99.5 to 110), a pause long enough
    // to start the third paragraph.
    talk.push_back({110, 112, "After a pause."});
    const auto paragraphs = transcript::paragraphs(talk);
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0].segments.size(), 12u) << "0…59.5 s";
    EXPECT_DOUBLE_EQ(paragraphs[1].start, 60);
    EXPECT_EQ(paragraphs[1].segments.size(), 8u);
    EXPECT_DOUBLE_EQ(paragraphs[2].start, 110);
    // Seconds are truncated, not rounded, so 59.99 still reads 00:59.
    EXPECT_EQ(transcript::clock(59.99), "00:59");
    EXPECT_EQ(transcript::clock(3600), "1:00:00");
}

} // namespace
