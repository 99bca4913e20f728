#pragma once

#include <QString>

#include <optional>

namespace tandemo {

// Whether the application starts by itself when the user logs in.
class LoginItems {
public:
    enum class Status {
        notRegistered, // it does not start at login
        enabled,       // it starts at login
    };

    virtual ~LoginItems() = default;

    // Read afresh at every call, so a change made elsewhere (the desktop's own
    // startup settings) shows.
    virtual Status status() const = 0;
    // Makes the application start at login. Nothing on success; otherwise a
    // short sentence saying what went wrong, for the alert "Couldn't change
    // Launch at Login".
    virtual std::optional<QString> registerApplication() = 0;
    // Stops the application from starting at login. Nothing on success (also
    // when it was not registered); otherwise a short sentence as above.
    virtual std::optional<QString> unregisterApplication() = 0;
};

} // namespace tandemo
