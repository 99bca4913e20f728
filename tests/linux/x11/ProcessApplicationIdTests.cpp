#include "platform/linux/x11/ProcessApplicationId.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandemo::x11 {
namespace {

TEST(ProcessApplicationIdTest, AProcessIsKnownByItsExecutablesName) {
    // A process whose executable is called "zoom", as the vendor's package installs it.
    QTemporaryDir folder;
    const QString zoom = folder.filePath(QStringLiteral("zoom"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), zoom));
    QFile::setPermissions(zoom, QFile::ReadOwner | QFile::ExeOwner);
    QProcess process;
    process.start(zoom, {QStringLiteral("30")});
    ASSERT_TRUE(process.waitForStarted());

    const qint64 pid = process.processId();
    EXPECT_EQ(applicationIdOfProcess(pid), QStringLiteral("us.zoom.xos"));
    EXPECT_EQ(applicationIdOfProcess(QCoreApplication::applicationPid()), QString()) << "not in the table";
    EXPECT_EQ(applicationIdOfProcess(0), QString());
    process.kill();
    process.waitForFinished();
    EXPECT_EQ(applicationIdOfProcess(pid), QString()) << "a process that has ended";
}

} // namespace
} // namespace tandemo::x11
