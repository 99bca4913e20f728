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
    std::string transcriber = "pocketsphinx"; // "test" or "pocketsphinx"
    std::string pocketsphinxModel;            // folder holding en-us/, en-us.lm.bin, cmudict-en-us.dict
    bool testMode = false;

    std::int64_t maxUploadBytes = std::int64_t(4) << 30;    // largest meeting recording accepted
    std::int64_t chunkSizeHint = std::int64_t(8) << 20;     // chunk size suggested to clients
    std::int64_t maxDictationBytes = std::int64_t(64) << 20; // largest take body read
    double maxDictationSeconds = 600;                        // longer takes are "too_long"
    double quotaSeconds = 0;                                 // dictation seconds per account, 0: unlimited
    int maxConcurrentDictations = 2;                         // more at once are "busy"
    int sessionDays = 30;

    // Largest body one chunk request may carry: a client may use bigger chunks
    // than the hint, within reason.
    std::int64_t maxChunkBytes() const { return std::max<std::int64_t>(chunkSizeHint * 4, std::int64_t(64) << 20); }
};

// Parses the arguments after the program name. Answers the options or a
// message saying what is wrong (with the usage).
std::variant<ServiceOptions, std::string> parseOptions(const std::vector<std::string>& arguments);

std::string usage();

// "tandemo-service" in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share); empty when the environment names neither.
std::string defaultDataDirectory();

} // namespace tandemo::service
