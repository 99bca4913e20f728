#pragma once

#include "platform/AppInfo.h"

namespace tandemo::fakes {

struct FakeAppInfo final : AppInfo {
    std::optional<QString> version = QStringLiteral("1.4.2");
    std::optional<QString> build = QStringLiteral("57");
    QString id = QStringLiteral("app.tandemo.Tandemo");
    qint64 pid = 4242;

    std::optional<QString> shortVersion() const override { return version; }
    std::optional<QString> buildNumber() const override { return build; }
    QString applicationId() const override { return id; }
    qint64 processId() const override { return pid; }
};

} // namespace tandemo::fakes
