#include "PackageUpdates.h"

#include <QFileInfo>
#include <QPointer>

namespace tandemo::package {

PackageUpdates::PackageUpdates(Options options, Scheduler& scheduler, std::function<Relaunch()> relaunch,
                               QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_scheduler(scheduler), m_relaunch(std::move(relaunch)),
      m_centre(m_options.componentId) {
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PackageUpdates::installationChanged);
}

void PackageUpdates::start(Delegate delegate) {
    m_delegate = std::move(delegate);
    // A package replaced between this program's start and now counts too.
    installationChanged();
}

void PackageUpdates::checkForUpdates() {
    if (!m_centre.show() && m_delegate.aborted)
        m_delegate.aborted(QStringLiteral("The software centre could not be opened."));
}

bool PackageUpdates::canCheckForUpdates() const { return m_centre.isAvailable(); }

void PackageUpdates::watch() {
    // A folder removed with its package is watched again once it is back.
    QStringList folders = m_options.folders;
    folders.prepend(QFileInfo(m_options.versionFile).absolutePath());
    const QStringList watched = m_watcher.directories();
    for (const QString& folder : folders)
        if (!watched.contains(folder) && QFileInfo(folder).isDir()) m_watcher.addPath(folder);
}

void PackageUpdates::installationChanged() {
    watch();
    m_settling = m_scheduler.after(m_options.settleTime, [this] { settled(); });
}

void PackageUpdates::settled() {
    const std::optional<InstalledVersion> installed = InstalledVersion::read(m_options.versionFile);
    // Nothing installed (a removal, or the moment between removal and install),
    // the running version again, or a version already offered: nothing new.
    if (!installed || *installed == m_options.running || installed == m_offered) return;
    m_offered = installed;
    const UpdateItem update{installed->version.value_or(QStringLiteral("dev")),
                            installed->build.value_or(QStringLiteral("0"))};
    if (m_delegate.found) m_delegate.found(update);
    offer(update);
}

void PackageUpdates::offer(const UpdateItem& update) {
    const bool postponed =
        m_delegate.shouldPostponeRelaunch && m_delegate.shouldPostponeRelaunch(update, installLater(update));
    if (!postponed) install(update);
}

std::function<void()> PackageUpdates::installLater(const UpdateItem& update) {
    return [self = QPointer<PackageUpdates>(this), update] {
        if (self) self->install(update);
    };
}

void PackageUpdates::install(const UpdateItem& update) {
    switch (m_relaunch()) {
    case Relaunch::started: return;
    case Relaunch::keptRunning:
        // The user kept a recording going: the update waits for its end again.
        // Never relaunch from here, so a refusal cannot turn into a loop.
        if (m_delegate.shouldPostponeRelaunch) m_delegate.shouldPostponeRelaunch(update, installLater(update));
        return;
    case Relaunch::failed:
        if (m_delegate.aborted)
            m_delegate.aborted(
                QStringLiteral("Tandemo %1 (%2) could not be started.").arg(update.displayVersion, update.version));
        return;
    }
}

} // namespace tandemo::package
