#pragma once

#include <QString>

#include <functional>

namespace tandemo {

// An update offered by the update mechanism.
struct UpdateItem {
    QString displayVersion; // as shown to people, such as 1.5.0
    QString version;        // the build, such as 61

    bool operator==(const UpdateItem&) const = default;
};

// The mechanism that checks a feed, downloads, installs and relaunches. The
// application only coordinates it: it must never relaunch in the middle of a
// meeting recording.
class UpdateFramework {
public:
    struct Delegate {
        // An update is ready and the application would relaunch now. Answer true
        // to postpone: the mechanism then waits until `install` is invoked.
        std::function<bool(const UpdateItem& update, std::function<void()> install)> shouldPostponeRelaunch;
        // An update cycle ended with an error, described in words.
        std::function<void(const QString& description)> aborted;
        // A valid update was found.
        std::function<void(const UpdateItem& update)> found;
    };

    virtual ~UpdateFramework() = default;

    // Starts automatic checking on the mechanism's own schedule, reporting to
    // `delegate` on the main thread.
    virtual void start(Delegate delegate) = 0;
    // A check the user asked for, with the mechanism's own windows.
    virtual void checkForUpdates() = 0;
    // Whether a check is possible now.
    virtual bool canCheckForUpdates() const = 0;
};

} // namespace tandemo
