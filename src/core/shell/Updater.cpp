/*
 * Starts the update framework with a delegate and decides whether its relaunch may happen now.
 * While isBusy answers true, the framework's install closure is kept instead of run. Either
 * busyChanged, once not busy, or installNow later runs that closure exactly once.
 */
#include "Updater.h"

#include "log/Log.h"
#include "platform/AppInfo.h"

#include <QPointer>

namespace tandemo {

Updater::Updater(UpdateFramework& framework, const AppInfo& appInfo, std::function<bool()> isBusy, QObject* parent)
    : QObject(parent), m_framework(framework), m_appInfo(appInfo), m_isBusy(std::move(isBusy)) {
    QPointer<Updater> self(this);
    m_framework.start(UpdateFramework::Delegate{
        .shouldPostponeRelaunch =
            [self](const UpdateItem& update, std::function<void()> install) {
                // If the Updater has been destroyed, the relaunch is not postponed.
                return self && self->shouldPostponeRelaunch(update, std::move(install));
            },
        .aborted = [](const QString& description) { Log::write(QStringLiteral("update: aborted ") + description); },
        .found =
            [](const UpdateItem& update) {
                Log::write(QStringLiteral("update: found %1 (%2)").arg(update.displayVersion, update.version));
            },
    });
}

QString Updater::versionOf(const AppInfo& appInfo) {
    return QStringLiteral("%1 (%2)").arg(appInfo.shortVersion().value_or(QStringLiteral("dev")),
                                         appInfo.buildNumber().value_or(QStringLiteral("0")));
}

bool Updater::shouldPostponeRelaunch(const UpdateItem& update, std::function<void()> install) {
    if (!m_isBusy()) return false;
    Log::write(QStringLiteral("update: %1 ready, waiting for the meeting to end").arg(update.displayVersion));
    // Only the latest closure is kept; a second postponement replaces the first.
    m_postponedInstall = std::move(install);
    return true;
}

void Updater::busyChanged() {
    if (!m_postponedInstall || m_isBusy()) return;
    // The slot is emptied before the closure runs, so a postponement raised during install stores
    // a new closure that stays waiting.
    auto install = std::exchange(m_postponedInstall, nullptr);
    Log::write(QStringLiteral("update: meeting over, installing"));
    install();
}

void Updater::installNow() {
    if (!m_postponedInstall) return;
    auto install = std::exchange(m_postponedInstall, nullptr);
    Log::write(QStringLiteral("update: installing now, as asked"));
    install();
}

} // namespace tandemo
