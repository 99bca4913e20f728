#pragma once

#include "platform/Paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace tandemo::fakes {

// Every folder inside one temporary directory that is removed with the fake.
// The folders are not created: code under test creates what it writes into.
class FakePaths final : public Paths {
public:
    FakePaths() = default;

    QString root() const { return m_root.path(); }
    QString applicationSupport() const override { return m_root.filePath(QStringLiteral("support/Tandemo")); }
    QString logs() const override { return m_root.filePath(QStringLiteral("state/tandemo")); }
    QString downloads() const override { return m_root.filePath(QStringLiteral("Downloads")); }
    QString temporary() const override { return m_root.filePath(QStringLiteral("tmp")); }
    QString executable() const override { return QStringLiteral("/opt/tandemo/bin/tandemo"); }

    // Creates `folder` (one of the above) so a test can put files there first.
    void make(const QString& folder) const { QDir().mkpath(folder); }

private:
    QTemporaryDir m_root;
};

} // namespace tandemo::fakes
