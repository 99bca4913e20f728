// "Check for Updates…" reaches the desktop's software centre through the
// application registered for appstream:// links, found the way desktops find
// default applications (a launcher entry declaring the scheme, indexed by
// update-desktop-database). The test
// brings its own data folders, so the machine's applications do not count.
#include "fakes/TestSupport.h"
#include "platform/linux/package/SoftwareCentre.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tandemo::package::SoftwareCentre;
using tandemo::testing::processEventsUntil;
using tandemo::testing::readFile;
using tandemo::testing::writeFile;

TEST(SoftwareCentre, OffersItselfOnceAHandlerIsInstalledAndOpensOnTheComponent) {
    QTemporaryDir folders;
    // Before the first lookup: the lookup reads these once per process.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qputenv(variable, folders.filePath(QString::fromLatin1(variable)).toUtf8());
    const QString applications = folders.filePath(QStringLiteral("XDG_DATA_HOME/applications"));
    writeFile(applications + QStringLiteral("/README"), "launcher entries go here\n");

    const SoftwareCentre centre(QStringLiteral("app.tandemo.Tandemo"));
    EXPECT_FALSE(centre.isAvailable()) << "no application handles appstream:// links yet";
    EXPECT_FALSE(centre.show());

    // A software centre arrives: its entry declares the scheme, and its
    // program notes the link it was opened with.
    const QString opened = folders.filePath(QStringLiteral("opened"));
    const QString program = folders.filePath(QStringLiteral("centre.sh"));
    writeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(applications + QStringLiteral("/org.example.Centre.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Centre\nExec=%1 %u\n"
                             "MimeType=x-scheme-handler/appstream;\n")
                  .arg(program)
                  .toUtf8());
    // What the package manager's trigger does for every new launcher entry.
    ASSERT_EQ(QProcess::execute(QStringLiteral("update-desktop-database"), {applications}), 0);
    ASSERT_TRUE(processEventsUntil([&] { return centre.isAvailable(); }, QDeadlineTimer(10000)))
        << "the new handler was never found";
    ASSERT_TRUE(centre.show());
    EXPECT_TRUE(processEventsUntil([&] { return readFile(opened) == "appstream://app.tandemo.Tandemo"; }));
}

} // namespace
