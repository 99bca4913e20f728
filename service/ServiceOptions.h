#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tandemo::service {

// How the service was asked to run, from its command line.
struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    std::string dataDirectory;                // without --data, defaultDataDirectory()
    std::string transcriber = "pocketsphinx"; // "test", "pocketsphinx" or "openai-compatible"
    std::string pocketsphinxModel;            // folder holding en-us/, en-us.lm.bin, cmudict-en-us.dict
    std::string transcriberUrl;               // openai-compatible: the server's base address
    std::string transcriberModel = "whisper-1";
    std::string transcriberKeyFile;           // openai-compatible: a file holding the key
    // The key itself, read by main() from the key file or the environment;
    // never printed and never stored.
    std::string transcriberKey;
    bool testMode = false;

    std::int64_t maxUploadBytes = std::int64_t(4) << 30;    // largest meeting recording accepted
    std::int64_t chunkSizeHint = std::int64_t(8) << 20;     // chunk size suggested to clients
    std::int64_t maxDictationBytes = std::int64_t(64) << 20; // largest take body read
    double maxDictationSeconds = 600;                        // longer takes are "too_long"
    double quotaSeconds = 0;                                 // dictation seconds per account, 0: unlimited
    int maxConcurrentDictations = 2;                         // more at once are "busy"
    int sessionDays = 30;

    int meetingWorkers = 1;     // meetings transcribed at once
    int meetingQueueLength = 64; // jobs held in memory for the workers; the rest wait in the database
    // A recogniser gets transcriberTimeoutSeconds plus this many seconds per
    // second of audio before it is cut off.
    double transcriberTimeoutSeconds = 30;
    double transcriberTimeoutFactor = 3;

    // Largest body one chunk request may carry: a client may use bigger chunks
    // than the hint, within reason.
    std::int64_t maxChunkBytes() const { return std::max<std::int64_t>(chunkSizeHint * 4, std::int64_t(64) << 20); }
    // How long a recogniser may take over `audioSeconds` of audio.
    double transcriberTimeLimit(double audioSeconds) const {
        return transcriberTimeoutSeconds + transcriberTimeoutFactor * audioSeconds;
    }
};

// Parses the arguments after the program name. Answers the options or a
// message saying what is wrong (with the usage).
std::variant<ServiceOptions, std::string> parseOptions(const std::vector<std::string>& arguments);

std::string usage();

// The environment variable the openai-compatible recogniser's key may come from.
inline constexpr const char* transcriberKeyVariable = "TANDEMO_TRANSCRIBER_KEY";

// "tandemo-service" in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share); empty when the environment names neither.
std::string defaultDataDirectory();

} // namespace tandemo::service
