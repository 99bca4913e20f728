#pragma once

#include "platform/linux/keys/CommandKeyEvents.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tandemo {

// What the command line asks of a launch of `tandemo`:
//   tandemo                                  run (or bring the running instance forward)
//   tandemo --dictation-key press|release|toggle
//                                            tell the running instance that the
//                                            dictation key went down, went up, or
//                                            was double-tapped (for the desktop's
//                                            own key bindings)
// Arguments it does not know are left to Qt (-platform …) and otherwise ignored.
struct LaunchRequest {
    enum class Kind { run, dictationKey, usageError };
    Kind kind = Kind::run;
    keys::KeyCommand keyCommand = keys::KeyCommand::press;
    // For a usage error: what was wrong, for the first line of the message.
    QString problem;
};

// `arguments` without the program name.
LaunchRequest parseCommandLine(const QStringList& arguments);
// The usage message, ending in a newline.
QString usageText(const QString& problem);

// Messages from one launch to the running instance over the single-instance
// socket, one line each:
//   "reopen"                               come forward
//   "dictation-key <word> <issued-at>"    a --dictation-key command, with the
//                                          moment it was given (nanoseconds of
//                                          the system's monotonic clock)
struct InstanceMessage {
    enum class Kind { reopen, dictationKey };
    Kind kind = Kind::reopen;
    keys::KeyCommand keyCommand = keys::KeyCommand::press;
    std::optional<std::int64_t> issuedAt;

    static QByteArray reopen();
    static QByteArray dictationKey(keys::KeyCommand command, std::int64_t issuedAt);
    // Nothing for a line that is no such message. A dictation-key message
    // without a readable moment is still one, performed whenever it comes.
    static std::optional<InstanceMessage> parse(QByteArrayView line);
};

} // namespace tandemo
