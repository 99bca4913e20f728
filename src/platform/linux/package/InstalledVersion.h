#pragma once

#include <QString>

#include <optional>

namespace tandemo::package {

// The version an installation carries in "share/tandemo/version.json" beside
// its bin folder, written by the build and replaced by every package upgrade:
//   {"version": "1.4.2", "build": "57"}
struct InstalledVersion {
    std::optional<QString> version; // absent when the member is missing or not text
    std::optional<QString> build;

    // Nothing when the file cannot be read or holds no JSON object.
    static std::optional<InstalledVersion> read(const QString& path);
    // The version file of the installation whose program is `executable`.
    static QString fileBeside(const QString& executable);

    bool operator==(const InstalledVersion&) const = default;
};

} // namespace tandemo::package
