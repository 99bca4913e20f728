#pragma once

#include "InstalledVersion.h"
#include "SoftwareCentre.h"
#include "platform/Clock.h"
#include "platform/UpdateFramework.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandemo::package {

// Updates the way a Linux desktop delivers them: the package manager replaces
// the installed files, and this notices that the installation now carries
// another version than the one running, reports it and restarts into it when
// the application lets it. Checking for updates opens the desktop's software
// centre, which is where updates are looked for and installed.
class PackageUpdates final : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    enum class Relaunch {
        started,     // this process is ending; the installed program starts after it
        keptRunning, // the application declined to quit now (a recording goes on)
        failed,      // the installed program could not be started
    };

    struct Options {
        // The installation's version file; its folder is watched.
        QString versionFile;
        // More folders the package manager writes the installation into, such
        // as the program's own: each change there restarts the settling time.
        QStringList folders;
        // The version this process runs.
        InstalledVersion running;
        // How long the installation must stay untouched before its version
        // counts: the package manager replaces file after file.
        Duration settleTime = std::chrono::seconds(3);
        QString componentId;
    };

    // `relaunch` quits this process and starts the installed program again.
    PackageUpdates(Options options, Scheduler& scheduler, std::function<Relaunch()> relaunch,
                   QObject* parent = nullptr);

    void start(Delegate delegate) override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;

private:
    void watch();
    void installationChanged();
    void settled();
    void offer(const UpdateItem& update);
    void install(const UpdateItem& update);
    // `install` for later, doing nothing once this is gone.
    std::function<void()> installLater(const UpdateItem& update);

    Options m_options;
    Scheduler& m_scheduler;
    std::function<Relaunch()> m_relaunch;
    SoftwareCentre m_centre;
    Delegate m_delegate;
    QFileSystemWatcher m_watcher;
    ScheduledWork m_settling;
    // The installed version last reported, so each one is offered once.
    std::optional<InstalledVersion> m_offered;
};

} // namespace tandemo::package
