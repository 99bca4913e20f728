/*
 * Parses the launcher's command line and the one-line messages a launch sends to the running
 * instance, and finds the socket they travel over. parseCommandLine reacts only to
 * --dictation-key, written either as two arguments or with '='. The InstanceMessage builders write
 * the lines that parse reads back, and parse splits them into words on spaces, tabs and line ends.
 */
#include "LaunchRequest.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace tandemo {

namespace {

constexpr std::string_view dictationKeyOption = "--dictation-key";

// Yields views into `line`, so the words last only as long as the text passed in. Leading,
// trailing or repeated separators produce no empty words.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = line.find_first_of(" \t\r\n");
        words.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end);
    }
    return words;
}

} // namespace

// The first --dictation-key decides the result and any arguments after it are not examined; other
// arguments are skipped. With no such option, the default run request is returned.
LaunchRequest parseCommandLine(const std::vector<std::string_view>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        std::optional<std::string_view> word;
        if (argument == dictationKeyOption) {
            // A bare option as the last argument leaves `word` empty, and that is reported as a
            // usage error below.
            if (i + 1 < arguments.size()) word = arguments[i + 1];
        } else if (argument.starts_with(dictationKeyOption) && argument.size() > dictationKeyOption.size() &&
                   argument[dictationKeyOption.size()] == '=') {
            // Whatever follows the '=' is the word, even nothing. "--dictation-keyX" matches
            // neither form and is skipped.
            word = argument.substr(dictationKeyOption.size() + 1);
        } else {
            continue;
        }
        if (!word) return {LaunchRequest::Kind::usageError, {}, "--dictation-key needs a word"};
        if (auto command = keys::keyCommandNamed(*word)) return {LaunchRequest::Kind::dictationKey, *command, {}};
        return {LaunchRequest::Kind::usageError, {},
                "unknown word for --dictation-key: \"" + std::string(*word) + '"'};
    }
    return {};
}

std::string usageText(std::string_view problem) {
    return "tandemo: " + std::string(problem) +
           "\n"
           "usage: tandemo [--version | --dictation-key press|release|toggle]\n"
           "  --version                print the installed version and exit\n"
           "  --dictation-key press    the dictation key went down\n"
           "  --dictation-key release  the dictation key went up\n"
           "  --dictation-key toggle   start a hands-free dictation, or end the one running\n";
}

// Example: with XDG_RUNTIME_DIR and TMPDIR both unset or empty, user id 1000 gets
// "/tmp/tandemo-1000.instance". The user id keeps the sockets of users who share a temporary
// folder apart.
std::string instanceSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/tandemo.instance";
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = temporary && *temporary ? temporary : "/tmp";
    return folder + "/tandemo-" + std::to_string(::getuid()) + ".instance";
}

std::string InstanceMessage::reopen() { return "reopen\n"; }

// Example: issued at 123456789, the line is "dictation-key", the command's word, then "123456789"
// and a newline. parse reads this back with issuedAt set.
std::string InstanceMessage::dictationKey(keys::KeyCommand command, std::int64_t issuedAt) {
    return "dictation-key " + std::string(keys::wordOf(command)) + ' ' + std::to_string(issuedAt) + '\n';
}

std::optional<InstanceMessage> InstanceMessage::parse(std::string_view line) {
    const std::vector<std::string_view> words = wordsOf(line);
    // A default InstanceMessage is already of the reopen kind, so a lone "reopen" word needs
    // nothing more.
    if (words.size() == 1 && words[0] == "reopen") return InstanceMessage{};
    if (words.size() < 2 || words.size() > 3 || words[0] != "dictation-key") return std::nullopt;
    const auto command = keys::keyCommandNamed(words[1]);
    if (!command) return std::nullopt;
    InstanceMessage message{Kind::dictationKey, *command, std::nullopt};
    // The moment counts only if the whole third word parses as an integer. "12ab" or an
    // overflowing number leaves issuedAt empty but keeps the message.
    if (words.size() == 3) {
        std::int64_t issuedAt = 0;
        const auto [end, failure] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), issuedAt);
        if (failure == std::errc() && end == words[2].data() + words[2].size()) message.issuedAt = issuedAt;
    }
    return message;
}

} // namespace tandemo
