/*
 * Tests two island rules: the elapsed-time text produced by MeetingIsland::clock, and whether
 * island::offersJoin offers joining for a prompt at a given moment.
 */
#include "core/meetings/MeetingIsland.h"
#include "core/meetings/MeetingPanel.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

// Fractions are truncated and negative times show 0:00. Below 3600 s the text is minutes and
// seconds; from 3600 s on it adds hours, so 3725 s reads 1:02:05.
TEST(IslandClockTest, DropsFractionsAndCountsHoursFromOneHour) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},      {59.9, "0:59"},       {65, "1:05"},         {3599, "59:59"},     {3599.99, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"},   {36000, "10:00:00"},  {-4, "0:00"},        {-0.5, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingIsland::clock(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// Joining is offered for a calendar meeting with a link before its start or at and after its end,
// but not between. The start is inclusive and the end exclusive, each checked a millisecond to
// either side. The cases without a link and with a detected call are not offered joining.
TEST(IslandJoinRuleTest, JoiningIsOfferedOutsideTheMeetingToTheMillisecond) {
    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-14T10:00:00Z"), Qt::ISODate);
    const QDateTime end = start.addSecs(1800);
    const Meeting withLink{"ev1", "Planning", start, end, QUrl("https://meet.google.com/abc"), {}};
    Meeting withoutLink = withLink;
    withoutLink.link.reset();
    const DetectedCall call{MeetingService::meet, "Firefox", "org.mozilla.firefox"};

    const struct {
        const char* what;
        island::Prompt::Kind kind;
        QDateTime now;
        bool offersJoin;
    } cases[] = {
        {"a minute before the start", withLink, start.addSecs(-60), true},
        {"just before the start", withLink, start.addMSecs(-1), true},
        {"at the start", withLink, start, false},
        {"a minute in", withLink, start.addSecs(60), false},
        {"just before the end", withLink, end.addMSecs(-1), false},
        {"at the end", withLink, end, true},
        {"without a link", withoutLink, start.addSecs(-60), false},
        {"a detected call", call, start.addSecs(-60), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(island::offersJoin(island::Prompt{c.kind, std::nullopt, {}}, c.now), c.offersJoin) << c.what;
}

} // namespace
} // namespace tandemo
