#pragma once

#include "platform/AppInfo.h"
#include "platform/linux/package/InstalledVersion.h"
#include "platform/linux/xdg/XdgPaths.h"

#include <QCoreApplication>

namespace tandemo {

// This program as its installation describes it: the version comes from the
// version file installed beside it, read once at start, so a package upgrade
// under a running program shows as a different installed version.
class InstalledAppInfo final : public AppInfo {
public:
    InstalledAppInfo()
        : m_version(package::InstalledVersion::read(package::InstalledVersion::fileBeside(xdg::XdgPaths().executable()))
                        .value_or(package::InstalledVersion{})) {}

    std::optional<QString> shortVersion() const override { return m_version.version; }
    std::optional<QString> buildNumber() const override { return m_version.build; }
    QString applicationId() const override { return QStringLiteral("app.tandemo.Tandemo"); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }

    const package::InstalledVersion& installedVersion() const { return m_version; }

private:
    package::InstalledVersion m_version;
};

} // namespace tandemo
