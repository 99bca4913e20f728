#pragma once

#include <QString>

#include <optional>

namespace tandemo {

// Facts about the running build and process.
class AppInfo {
public:
    virtual ~AppInfo() = default;

    // The short version, such as 1.4.2; nothing in an unversioned development build.
    virtual std::optional<QString> shortVersion() const = 0;
    // The build number, such as 57; nothing when the build has none.
    virtual std::optional<QString> buildNumber() const = 0;
    // The application's identifier, in reverse-domain form.
    virtual QString applicationId() const = 0;
    virtual qint64 processId() const = 0;
};

} // namespace tandemo
