// The command line of `tandemo` and the lines one launch sends the running one.
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using Kind = LaunchRequest::Kind;
using keys::KeyCommand;

// Each case gives the arguments and the expected kind, key command and problem text. The key
// command is compared only when the expected kind is dictationKey. Run and dictationKey cases must
// have an empty problem. The cases show several rules: unknown flags such as -platform leave the
// kind at run, the word is matched case-sensitively, "--dictation-key=" yields an empty word, and
// a repeated flag is itself taken as the word.
TEST(CommandLineTest, DictationKeyCommandsAreReadAndEverythingElseRunsTheApplication) {
    struct Case {
        QStringList arguments;
        Kind kind;
        KeyCommand command;
        const char* problem;
    };
    const Case cases[] = {
        {{}, Kind::run, KeyCommand::press, ""},
        {{"-platform", "wayland"}, Kind::run, KeyCommand::press, ""},
        {{"--dictation-key", "press"}, Kind::dictationKey, KeyCommand::press, ""},
        {{"--dictation-key", "release"}, Kind::dictationKey, KeyCommand::release, ""},
        {{"--dictation-key=toggle"}, Kind::dictationKey, KeyCommand::toggle, ""},
        {{"--dictation-key"}, Kind::usageError, KeyCommand::press, "--dictation-key needs a word"},
        {{"--dictation-key", "hold"}, Kind::usageError, KeyCommand::press,
         "unknown word for --dictation-key: \"hold\""},
        {{"--dictation-key", "PRESS"}, Kind::usageError, KeyCommand::press,
         "unknown word for --dictation-key: \"PRESS\""},
        {{"--dictation-key="}, Kind::usageError, KeyCommand::press, "unknown word for --dictation-key: \"\""},
        {{"--dictation-key", "--dictation-key", "press"}, Kind::usageError, KeyCommand::press,
         "unknown word for --dictation-key: \"--dictation-key\""},
    };
    for (const Case& c : cases) {
        // Joining the arguments with spaces lets a failure name its case.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const LaunchRequest request = parseCommandLine(c.arguments);
        EXPECT_EQ(request.kind, c.kind);
        if (c.kind == Kind::dictationKey) {
            EXPECT_EQ(request.keyCommand, c.command);
        }
        EXPECT_EQ(request.problem, QString::fromUtf8(c.problem));
    }
}

TEST(CommandLineTest, TheUsageMessageSaysWhatWasWrongAndWhatIsAccepted) {
    // The problem line is prefixed with "tandemo: ", followed by the usage line and one line for
    // each accepted word.
    EXPECT_EQ(usageText(QStringLiteral("--dictation-key needs a word")),
              QStringLiteral("tandemo: --dictation-key needs a word\n"
                             "usage: tandemo [--dictation-key press|release|toggle]\n"
                             "  --dictation-key press    the dictation key went down\n"
                             "  --dictation-key release  the dictation key went up\n"
                             "  --dictation-key toggle   start a hands-free dictation, or end the one running\n"));
}

TEST(InstanceMessageTest, WhatOneLaunchWritesTheRunningOneReads) {
    EXPECT_EQ(InstanceMessage::parse(InstanceMessage::reopen())->kind, InstanceMessage::Kind::reopen);
    for (KeyCommand command : {KeyCommand::press, KeyCommand::release, KeyCommand::toggle}) {
        // 123456789012345 is larger than 2^32, so the round trip also shows that issuedAt is not
        // cut to 32 bits.
        const QByteArray line = InstanceMessage::dictationKey(command, 123456789012345);
        const auto message = InstanceMessage::parse(line);
        ASSERT_TRUE(message) << line.constData();
        EXPECT_EQ(message->kind, InstanceMessage::Kind::dictationKey);
        EXPECT_EQ(message->keyCommand, command);
        EXPECT_EQ(message->issuedAt, 123456789012345);
    }
    // On the wire a message is "dictation-key <word> <moment>" followed by a newline.
    EXPECT_EQ(InstanceMessage::dictationKey(KeyCommand::release, 42), QByteArray("dictation-key release 42\n"));
}

TEST(InstanceMessageTest, LinesThatAreNoMessageAreIgnored) {
    // Rejected lines include an empty line, a keyword with extra or missing fields, an unknown
    // word and an upper-case keyword.
    for (const char* line : {"", "reopen now", "dictation-key", "dictation-key hold 1", "dictation-key press 1 2",
                             "rm -rf / press", "DICTATION-KEY press 1"})
        EXPECT_FALSE(InstanceMessage::parse(QByteArray(line))) << line;
    // Without a readable moment the command still counts, performed whenever it comes.
    const auto undated = InstanceMessage::parse("dictation-key toggle soon\n");
    // A trailing field that is not a number still yields a message; only its moment is absent.
    ASSERT_TRUE(undated);
    EXPECT_EQ(undated->issuedAt, std::nullopt);
}

} // namespace
} // namespace tandemo
