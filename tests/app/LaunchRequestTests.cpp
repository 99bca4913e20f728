// The command line of `tandemo` and the lines one launch sends the running one.
#include "LaunchRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandemo {
namespace {

using Kind = LaunchRequest::Kind;
using keys::KeyCommand;

// Same table as the QStringList parser, plus one case: "--dictation-keys" does not match the flag,
// so the launch runs the application.
TEST(LaunchRequestTest, DictationKeyCommandsAreReadAndEverythingElseRunsTheApplication) {
    struct Case {
        std::vector<std::string_view> arguments;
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
        {{"--dictation-keys", "press"}, Kind::run, KeyCommand::press, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        // Each argument is followed by a space, so the trace reads "--dictation-key press " for
        // the third case.
        for (std::string_view argument : c.arguments) line += std::string(argument) + ' ';
        SCOPED_TRACE(line);
        const LaunchRequest request = parseCommandLine(c.arguments);
        EXPECT_EQ(request.kind, c.kind);
        if (c.kind == Kind::dictationKey) {
            EXPECT_EQ(request.keyCommand, c.command);
        }
        EXPECT_EQ(request.problem, c.problem);
    }
}

TEST(LaunchRequestTest, TheUsageMessageSaysWhatWasWrongAndWhatIsAccepted) {
    // This parser's usage text also lists --version, and its line comes before the dictation
    // words.
    EXPECT_EQ(usageText("--dictation-key needs a word"),
              "tandemo: --dictation-key needs a word\n"
              "usage: tandemo [--version | --dictation-key press|release|toggle]\n"
              "  --version                print the installed version and exit\n"
              "  --dictation-key press    the dictation key went down\n"
              "  --dictation-key release  the dictation key went up\n"
              "  --dictation-key toggle   start a hands-free dictation, or end the one running\n");
}

TEST(LaunchRequestTest, TheInstanceSocketLivesInTheSessionsRuntimeFolderElseInTheTemporaryOne) {
    // The current values are saved as optionals so that variables which were unset can be unset
    // again afterwards.
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto runtime = keep("XDG_RUNTIME_DIR");
    const auto temporary = keep("TMPDIR");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    // XDG_RUNTIME_DIR wins even though TMPDIR may still be set from the outer environment here.
    // The name carries no uid in this case, while both fallbacks add "-<uid>" so users sharing a
    // folder get separate sockets.
    EXPECT_EQ(instanceSocketPath(), "/run/user/1000/tandemo.instance");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", "/var/tmp", 1);
    // TMPDIR is consulted only once XDG_RUNTIME_DIR has been unset, and /tmp is used when neither
    // variable is set.
    EXPECT_EQ(instanceSocketPath(), "/var/tmp/tandemo-" + std::to_string(::getuid()) + ".instance");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(instanceSocketPath(), "/tmp/tandemo-" + std::to_string(::getuid()) + ".instance");
    // The saved environment is restored afterwards. Because the checks above are EXPECTs and not
    // ASSERTs, this loop still runs when one of them fails.
    for (const auto& [name, value] : {std::pair("XDG_RUNTIME_DIR", runtime), std::pair("TMPDIR", temporary)}) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
}

TEST(InstanceMessageTest, WhatOneLaunchWritesTheRunningOneReads) {
    EXPECT_EQ(InstanceMessage::parse(InstanceMessage::reopen())->kind, InstanceMessage::Kind::reopen);
    for (KeyCommand command : {KeyCommand::press, KeyCommand::release, KeyCommand::toggle}) {
        // 123456789012345 exceeds 32 bits, so the comparison shows that the moment survives the
        // round trip whole.
        const std::string line = InstanceMessage::dictationKey(command, 123456789012345);
        const auto message = InstanceMessage::parse(line);
        ASSERT_TRUE(message) << line;
        EXPECT_EQ(message->kind, InstanceMessage::Kind::dictationKey);
        EXPECT_EQ(message->keyCommand, command);
        EXPECT_EQ(message->issuedAt, 123456789012345);
    }
    // Wire format: the keyword, the word and the moment separated by spaces, ending in a newline.
    EXPECT_EQ(InstanceMessage::dictationKey(KeyCommand::release, 42), "dictation-key release 42\n");
}

TEST(InstanceMessageTest, LinesThatAreNoMessageAreIgnored) {
    // Rejected lines include an empty line, a keyword with extra or missing fields, an unknown
    // word and an upper-case keyword.
    for (const char* line : {"", "reopen now", "dictation-key", "dictation-key hold 1", "dictation-key press 1 2",
                             "rm -rf / press", "DICTATION-KEY press 1"})
        EXPECT_FALSE(InstanceMessage::parse(line)) << line;
    // Without a readable moment the command still counts, performed whenever it comes.
    for (const char* line : {"dictation-key toggle soon\n", "dictation-key toggle 12x\n", "dictation-key toggle"}) {
        const auto undated = InstanceMessage::parse(line);
        ASSERT_TRUE(undated) << line;
        EXPECT_EQ(undated->issuedAt, std::nullopt) << line;
    }
}

} // namespace
} // namespace tandemo
