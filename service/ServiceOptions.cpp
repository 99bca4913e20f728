/*
 * Turns the command-line arguments into ServiceOptions or an error message. parseOptions walks the
 * arguments and consumes one value after every option except --test-mode and --help. It checks
 * each value with parseNumber, parseListen or a non-empty test, and any failure returns the reason
 * with the usage appended. The data folder default comes from defaultDataDirectory and is applied
 * only after every argument is read, as are the checks that span options.
 */
#include "ServiceOptions.h"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace tandemo::service {
namespace {

// Accepts only text that from_chars reads to its very end. "42" gives 42, while "42x", " 42",
// "+42" or an empty string give nullopt. A value out of range for Number also gives nullopt.
template <typename Number>
std::optional<Number> parseNumber(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || rest != end) return std::nullopt;
    return value;
}

// "HOST:PORT"; the host may be a bracketed IPv6 address.
bool parseListen(const std::string& text, ServiceOptions& options) {
    // The last colon splits host from port. "[::1]:8080" gives host "::1" and port 8080 once the
    // brackets are stripped; an unbracketed IPv6 address splits at its final colon. A leading
    // colon, meaning an empty host, is refused. Port 0 is accepted.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    // Requiring more than two characters keeps "[]" as written rather than turning it into an
    // empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = parseNumber<int>(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535) return false;
    options.host = host;
    options.port = *port;
    return true;
}

} // namespace

std::string usage() {
    return "usage: tandemo-service [--data DIR] [--listen HOST:PORT] [--test-mode]\n"
           "                       [--transcriber test|pocketsphinx|openai-compatible] [--pocketsphinx-model DIR]\n"
           "                       [--transcriber-url URL] [--transcriber-model NAME] [--transcriber-key-file FILE]\n"
           "                       [--transcriber-timeout S] [--transcriber-timeout-factor F]\n"
           "                       [--meeting-workers N] [--meeting-queue N]\n"
           "                       [--max-upload-bytes N] [--chunk-size N] [--max-dictation-bytes N]\n"
           "                       [--max-dictation-seconds S] [--quota-seconds S]\n"
           "                       [--max-concurrent-dictations N] [--session-days N]\n"
           "The openai-compatible recogniser's key comes from --transcriber-key-file or\n"
           "the environment variable " + std::string(transcriberKeyVariable) + ".\n";
}

std::variant<ServiceOptions, std::string> parseOptions(const std::vector<std::string>& arguments) {
    ServiceOptions options;
    auto fail = [](const std::string& why) { return std::variant<ServiceOptions, std::string>(why + "\n" + usage()); };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--test-mode") {
            options.testMode = true;
            continue;
        }
        // --help stops parsing at once and answers the usage text in the string alternative.
        if (name == "--help" || name == "-h") return usage();
        // Every other name needs a following value, so an unknown name at the very end is reported
        // as a missing value.
        if (i + 1 >= arguments.size()) return fail("missing value after " + name);
        const std::string& value = arguments[++i];
        // positive takes the number type from the field it fills. --meeting-workers parses as int,
        // --max-upload-bytes as a 64-bit integer and --quota-seconds as double. Zero and negatives
        // are refused.
        auto positive = [&](auto& target) {
            using Number = std::remove_reference_t<decltype(target)>;
            const auto number = parseNumber<Number>(value);
            if (!number || *number <= 0) return false;
            target = *number;
            return true;
        };
        // Only the timeout factor may be zero; a factor of 0 makes the time limit the fixed
        // timeout alone.
        auto notNegative = [&](double& target) {
            const auto number = parseNumber<double>(value);
            if (!number || *number < 0) return false;
            target = *number;
            return true;
        };
        // A repeated option overwrites its earlier value. --transcriber stores its value before
        // checking it, but a bad value still ends parsing with a failure.
        bool ok = true;
        if (name == "--listen") ok = parseListen(value, options);
        else if (name == "--data") ok = !(options.dataDirectory = value).empty();
        else if (name == "--transcriber")
            ok = (options.transcriber = value) == "test" || value == "pocketsphinx" || value == "openai-compatible";
        else if (name == "--pocketsphinx-model") ok = !(options.pocketsphinxModel = value).empty();
        else if (name == "--transcriber-url") ok = !(options.transcriberUrl = value).empty();
        else if (name == "--transcriber-model") ok = !(options.transcriberModel = value).empty();
        else if (name == "--transcriber-key-file") ok = !(options.transcriberKeyFile = value).empty();
        else if (name == "--transcriber-timeout") ok = positive(options.transcriberTimeoutSeconds);
        else if (name == "--transcriber-timeout-factor") ok = notNegative(options.transcriberTimeoutFactor);
        else if (name == "--meeting-workers") ok = positive(options.meetingWorkers);
        else if (name == "--meeting-queue") ok = positive(options.meetingQueueLength);
        else if (name == "--max-upload-bytes") ok = positive(options.maxUploadBytes);
        else if (name == "--chunk-size") ok = positive(options.chunkSizeHint);
        else if (name == "--max-dictation-bytes") ok = positive(options.maxDictationBytes);
        else if (name == "--max-dictation-seconds") ok = positive(options.maxDictationSeconds);
        else if (name == "--quota-seconds") ok = positive(options.quotaSeconds);
        else if (name == "--max-concurrent-dictations") ok = positive(options.maxConcurrentDictations);
        else if (name == "--session-days") ok = positive(options.sessionDays);
        else return fail("unknown option " + name);
        // The message repeats the rejected value after the option name.
        if (!ok) return fail("bad value for " + name + ": " + value);
    }
    // An explicit --data wins; otherwise the environment decides.
    if (options.dataDirectory.empty()) options.dataDirectory = defaultDataDirectory();
    if (options.dataDirectory.empty()) return fail("--data DIR is required without HOME or XDG_DATA_HOME");
    // The URL is required here, while the key comes from main() reading the key file or the
    // environment.
    if (options.transcriber == "openai-compatible" && options.transcriberUrl.empty())
        return fail("--transcriber openai-compatible needs --transcriber-url URL");
    return options;
}

// Relative paths are ignored. XDG_DATA_HOME=/srv/data gives /srv/data/tandemo-service. With no
// usable XDG_DATA_HOME, HOME=/home/u gives /home/u/.local/share/tandemo-service. With neither
// absolute, the empty result makes parseOptions fail.
std::string defaultDataDirectory() {
    // The XDG base directory rule: an absolute $XDG_DATA_HOME, else ~/.local/share.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/tandemo-service";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/tandemo-service";
    return {};
}

} // namespace tandemo::service
