#pragma once

#include "platform/UpdateFramework.h"

#include <QObject>

#include <functional>

namespace tandemo {

class AppInfo;

// Coordinates the update mechanism with what the application is doing: an
// update that is ready while a meeting records (or a dictation take is under
// way) is installed as soon as that ends, unless the user asks to restart into
// it sooner.
class Updater : public QObject {
    Q_OBJECT
public:
    // `isBusy` answers whether a restart now would cut something off. Starts
    // the mechanism.
    Updater(UpdateFramework& framework, const AppInfo& appInfo, std::function<bool()> isBusy,
            QObject* parent = nullptr);

    // "1.4.2 (57)": the short version (or "dev") and the build number (or "0").
    QString version() const { return versionOf(m_appInfo); }
    static QString versionOf(const AppInfo& appInfo);
    bool canCheckForUpdates() const { return m_framework.canCheckForUpdates(); }
    void checkForUpdates() { m_framework.checkForUpdates(); }

    // Call on every change of what `isBusy` answers.
    void busyChanged();

    // Whether an update waits for the application to be free.
    bool isUpdateWaiting() const { return bool(m_postponedInstall); }
    // Installs the waiting update now; the mechanism's relaunch may still be
    // declined (the quit guard), and then the update waits again.
    void installNow();

private:
    bool shouldPostponeRelaunch(const UpdateItem& update, std::function<void()> install);

    UpdateFramework& m_framework;
    const AppInfo& m_appInfo;
    std::function<bool()> m_isBusy;
    std::function<void()> m_postponedInstall;
};

} // namespace tandemo
