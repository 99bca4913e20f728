/*
 * Answers the AppInfo questions from values fixed when the program is built: the version and build
 * number come from build-configuration macros, and the process id comes from Qt at call time.
 */
#pragma once

#include "BuildConfig.h"
#include "platform/AppInfo.h"

#include <QCoreApplication>

namespace tandemo {

// What the build settings say about this program.
class BuildAppInfo final : public AppInfo {
public:
    std::optional<QString> shortVersion() const override { return QStringLiteral(TANDEMO_VERSION); }
    std::optional<QString> buildNumber() const override { return QStringLiteral(TANDEMO_BUILD_NUMBER); }
    QString applicationId() const override { return QStringLiteral("app.tandemo.Tandemo"); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }
};

} // namespace tandemo
