/*
 * Tests the low-level audio helpers: how four-character status codes print, how a failure is
 * described, and how audio processes are listed and mapped to their objects through a fake process
 * list. The fake lets each read of each object succeed or fail on its own, so the listing is
 * checked for how it treats every kind of failed read, one object at a time.
 */
#include "core/discovery/CoreAudio.h"

#include "fakes/FakeAudioProcessList.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using fakes::FakeAudioProcessList;

// A code prints as its four bytes when all of them are ASCII; any byte of 0x80 or more makes the
// whole code print as its unsigned decimal value, as the last rows show.
TEST(CoreAudio, FourCharacterCodes) {
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x70727323, "prs#"},     // the process list
        {0x676c6f62, "glob"},     // the global scope
        {0x69643270, "id2p"},     // pid to process object
        {0x80000000, "2147483648"}, // a byte above ASCII gives the decimal code
        {0xFFFFFFFF, "4294967295"},
        {0x7072737F, "prs\x7f"},  // 0x7F is still ASCII
    };
    // The expected text is read as Latin-1 so the 0x7F byte maps to the same character code.
    for (const auto& c : cases) EXPECT_EQ(CoreAudio::fourCC(c.code), QString::fromLatin1(c.text)) << c.text;
}

TEST(CoreAudio, FailureTextNamesTheAttemptAndTheStatus) {
    // The text is the attempt, the word failed, then the status in parentheses as a signed decimal
    // number.
    EXPECT_EQ((CoreAudio::Failure{QStringLiteral("read prs#"), -50}.text()), QStringLiteral("read prs# failed (-50)"));
    EXPECT_EQ((CoreAudio::Failure{QStringLiteral("AudioHardwareCreateAggregateDevice"), 1852797029}.text()),
              QStringLiteral("AudioHardwareCreateAggregateDevice failed (1852797029)"));
}

TEST(AudioProcessAll, AppliesTheSkipRulesObjectByObject) {
    FakeAudioProcessList list;
    // add registers an object whose reads all succeed, with the given pid, identifier and running
    // flag.
    list.add(101, QStringLiteral("us.zoom.xos"), true);
    // Unreadable, zero and negative process ids are left out; the rest stay.
    list.objects.push_back({.object = 10, .processId = AudioRead<std::int32_t>::failure(-50)});
    list.objects.push_back({.object = 11, .processId = AudioRead<std::int32_t>::success(0)});
    list.objects.push_back({.object = 12, .processId = AudioRead<std::int32_t>::success(-7)});
    // An unreadable flag is not running; an unreadable identifier is empty.
    list.objects.push_back({.object = 13,
                            .processId = AudioRead<std::int32_t>::success(202),
                            .runningInput = AudioRead<std::uint32_t>::failure(-50),
                            .applicationId = std::nullopt});
    // Any non-zero flag counts as running.
    list.objects.push_back({.object = 14,
                            .processId = AudioRead<std::int32_t>::success(303),
                            .runningInput = AudioRead<std::uint32_t>::success(7),
                            .applicationId = QStringLiteral("com.google.Chrome.helper")});
    list.add(404, QStringLiteral("org.mozilla.firefox"), false);

    // The result keeps the objects' order; 202 survives with an empty identifier and not running,
    // and 303 is running because its flag is non-zero.
    const std::vector<AudioProcess> expected = {
        {101, QStringLiteral("us.zoom.xos"), true},
        {202, QString(), false},
        {303, QStringLiteral("com.google.Chrome.helper"), true},
        {404, QStringLiteral("org.mozilla.firefox"), false},
    };
    EXPECT_EQ(AudioProcess::all(list), expected);
}

TEST(AudioProcessAll, NothingUsingAudioOrAnUnreadableListGivesTheEmptyList) {
    FakeAudioProcessList list;
    EXPECT_TRUE(AudioProcess::all(list).empty());
    list.add(101, QStringLiteral("us.zoom.xos"), true);
    // A failing listing status gives an empty result even though a readable object is present.
    list.listingStatus = -50;
    EXPECT_TRUE(AudioProcess::all(list).empty());
}

TEST(AudioProcessObjectID, NeverAnswersTheUnknownObject) {
    FakeAudioProcessList list;
    list.objectsByPid[1] = AudioRead<AudioObjectId>::success(42);
    list.objectsByPid[2] = AudioRead<AudioObjectId>::failure(-50);
    // A successful read that returns unknownAudioObject is still treated as no object.
    list.objectsByPid[3] = AudioRead<AudioObjectId>::success(unknownAudioObject);
    EXPECT_EQ(AudioProcess::objectID(list, 1), std::optional<AudioObjectId>(42));
    EXPECT_EQ(AudioProcess::objectID(list, 2), std::nullopt);
    EXPECT_EQ(AudioProcess::objectID(list, 3), std::nullopt);
    EXPECT_EQ(AudioProcess::objectID(list, 4), std::nullopt); // a process without audio
}

} // namespace
} // namespace tandemo
