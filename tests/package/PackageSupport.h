#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandemo::testing {

// A program run to its end: its exit code (-1 when it did not end normally)
// and what it wrote, standard output and error together.
struct Finished {
    int exitCode = -1;
    QByteArray output;
};
Finished runToEnd(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  int milliseconds = 300000);

// The packages `make package` built from this tree, and how to build more.
struct PackageBuild {
    QString version; // 1.4.2
    QString build;   // 57

    static PackageBuild ofThisTree();
    QString debianVersion() const { return version + u'-' + build; }
    // build/packages/NAME_VERSION-BUILD_ARCH.deb
    QString package(const QString& name) const;
    // Packages the same binaries as build `buildNumber` into `folder`; answers
    // the path of the tandemo package, or nothing when packaging failed.
    std::optional<QString> packageAsBuild(int buildNumber, const QString& folder) const;
};

// Packages installed into this system with the package manager for one test,
// purged again at the latest when this ends.
class SystemPackages {
public:
    SystemPackages() = default;
    ~SystemPackages();
    SystemPackages(const SystemPackages&) = delete;
    SystemPackages& operator=(const SystemPackages&) = delete;

    // Installs, or upgrades to, the .deb files; the package manager's words on failure.
    std::optional<QString> install(const QStringList& debFiles);
    // Purges every package installed through this; the package manager's words on failure.
    std::optional<QString> purge();

    static bool isInstalled(const QString& name);
    // The paths the package put on the system (dpkg -L), directories included.
    static QStringList pathsOf(const QString& name);

private:
    QStringList m_names;
};

} // namespace tandemo::testing
