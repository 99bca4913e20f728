#pragma once

#include "platform/linux/keys/KeyCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line of `tandemo` and what one launch tells the running
// instance. Plain C++: the small `tandemo` launcher that a desktop's key
// binding starts for every key press uses it without loading Qt.
namespace tandemo {

// What the command line asks of a launch of `tandemo`:
//   tandemo                                  run (or bring the running instance forward)
//   tandemo --dictation-key press|release|toggle
//                                            tell the running instance that the
//                                            dictation key went down, went up, or
//                                            was double-tapped (for the desktop's
//                                            own key bindings)
// Arguments it does not know are left to the application (--version, --reopen=,
// Qt's -platform …).
struct LaunchRequest {
    enum class Kind { run, dictationKey, usageError };
    Kind kind = Kind::run;
    keys::KeyCommand keyCommand = keys::KeyCommand::press;
    // For a usage error: what was wrong, for the first line of the message.
    std::string problem;
};

// `arguments` without the program name.
LaunchRequest parseCommandLine(const std::vector<std::string_view>& arguments);
// The usage message, ending in a newline.
std::string usageText(std::string_view problem);

// The single-instance socket of this login session: in its runtime folder
// ($XDG_RUNTIME_DIR), or else in the temporary folder ($TMPDIR, /tmp) under
// the user's id.
std::string instanceSocketPath();

// Messages from one launch to the running instance over that socket, one line each:
//   "reopen"                               come forward
//   "dictation-key <word> <issued-at>"    a --dictation-key command, with the
//                                          moment it was given (nanoseconds of
//                                          the system's monotonic clock)
struct InstanceMessage {
    enum class Kind { reopen, dictationKey };
    Kind kind = Kind::reopen;
    keys::KeyCommand keyCommand = keys::KeyCommand::press;
    std::optional<std::int64_t> issuedAt;

    static std::string reopen();
    static std::string dictationKey(keys::KeyCommand command, std::int64_t issuedAt);
    // Nothing for a line that is no such message. A dictation-key message
    // without a readable moment is still one, performed whenever it comes.
    static std::optional<InstanceMessage> parse(std::string_view line);
};

} // namespace tandemo
