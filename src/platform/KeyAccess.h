#pragma once

#include <QString>

#include <optional>

namespace tandemo {

// What the user does once so that the dictation key reaches this application
// while other applications have the focus, where a desktop needs more for it
// than the accessibility grant: a shortcut to give a key, or a permission to
// read the keyboard.
struct KeyAccessStep {
    bool done = false;
    QString title;
    QString detail;

    bool operator==(const KeyAccessStep&) const = default;
};

// How the dictation key reaches this application.
class KeyAccess {
public:
    virtual ~KeyAccess() = default;

    // The step for the key whose short name is `keyName`, or nothing where
    // the key needs no step. Read afresh at every call.
    virtual std::optional<KeyAccessStep> step(const QString& keyName) const = 0;
    // Opens the desktop's settings where the step is done (its shortcuts).
    virtual void openSettings() = 0;
};

} // namespace tandemo
