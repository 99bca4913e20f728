// The packages as a user gets them: clean by lintian's measure; installed into
// this system with the package manager, Tandemo starts from /usr/bin and says
// its version without a display, the launcher finds its entry and its icon,
// the service runs from /usr/bin with its data in the user's data folder; and
// removing the packages leaves nothing behind.

// GIO reads the launcher entry as desktops do. It comes before any Qt header:
// GDBus has members named like Qt's "signals".
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "PackageSupport.h"
#include "fakes/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace tandemo::testing;
using ::testing::IsSupersetOf;

const QString appId = QStringLiteral("app.tandemo.Tandemo");

// No display, no session: what a terminal over ssh offers.
QProcessEnvironment bareEnvironment(const QString& home) {
    // Starts from an empty environment rather than the system one, so no DISPLAY, session bus or
    // XDG variables of the test runner reach the child; anything the program writes under HOME
    // lands in the caller's temporary folder.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

// The desktop's view of the launcher entry: found by its id, shown in menus,
// and its command found on the path.
void expectLauncherEntryResolves() {
    // g_desktop_app_info_new looks the id up in the applications folders of the XDG data
    // directories and returns null when no entry has that id, so the ASSERT comes before any use
    // of the entry.
    GDesktopAppInfo* entry = g_desktop_app_info_new((appId + QStringLiteral(".desktop")).toUtf8().constData());
    ASSERT_NE(entry, nullptr) << "no launcher entry " << appId.toStdString();
    EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(entry)));
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(entry)), "Tandemo");
    // The Exec program is resolved against PATH the way a launcher would; the string is newly
    // allocated and freed below, and null when nothing is found, which EXPECT_STREQ reports as a
    // mismatch.
    gchar* program = g_find_program_in_path(g_app_info_get_executable(G_APP_INFO(entry)));
    EXPECT_STREQ(program, "/usr/bin/tandemo");
    g_free(program);
    // Read as the raw key rather than through g_app_info_get_icon, so the check sees the literal
    // themed icon name, which must equal appId.
    gchar* icon = g_desktop_app_info_get_string(entry, "Icon");
    EXPECT_STREQ(icon, appId.toUtf8().constData());
    g_free(icon);
    // The ASSERT above returns early only when entry is null, so every entry that was found
    // reaches this unref.
    g_object_unref(entry);
}

// Both .deb files must already exist; the per-file ASSERT stops with a hint instead of letting
// lintian complain about a missing path.
TEST(BuiltPackages, LintianFindsNothingToFix) {
    const PackageBuild build = PackageBuild::ofThisTree();
    const QStringList debs{build.package(QStringLiteral("tandemo")), build.package(QStringLiteral("tandemo-service"))};
    for (const QString& deb : debs) ASSERT_TRUE(QFileInfo(deb).isFile()) << deb.toStdString() << ": run make package";
    // Every tag down to the informational ones; the packages' overrides say
    // why the few that remain are fine.
    const Finished lintian = runToEnd(
        QStringLiteral("lintian"), QStringList{QStringLiteral("--display-info"), QStringLiteral("--pedantic")} + debs);
    QStringList tags;
    for (const QByteArray& line : lintian.output.split('\n'))
        if (QRegularExpression(QStringLiteral("^[EWIPX]: ")).match(QString::fromUtf8(line)).hasMatch())
            tags << QString::fromUtf8(line);
    EXPECT_TRUE(tags.isEmpty()) << tags.join(u'\n').toStdString();
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output.toStdString();
}

// Refuses to run on a machine that already has either package: SystemPackages purges every package
// it installs, and it would otherwise purge a copy that was there before the test.
TEST(InstalledPackages, RunFromBinFindTheirDesktopAndLeaveNothingBehindOnRemoval) {
    ASSERT_EQ(::getuid(), 0u) << "installing packages needs root";
    const PackageBuild build = PackageBuild::ofThisTree();
    const QStringList debs{build.package(QStringLiteral("tandemo")), build.package(QStringLiteral("tandemo-service"))};
    for (const QString& deb : debs) ASSERT_TRUE(QFileInfo(deb).isFile()) << deb.toStdString() << ": run make package";
    for (const QString& name : {QStringLiteral("tandemo"), QStringLiteral("tandemo-service")})
        ASSERT_FALSE(SystemPackages::isInstalled(name)) << name.toStdString() << " is installed here already";
    QTemporaryDir home;

    // The destructor of packages purges what install added, so an ASSERT that returns early below
    // still removes the packages.
    SystemPackages packages;
    const auto failure = packages.install(debs);
    ASSERT_FALSE(failure) << failure->toStdString();
    // Taken while installed, because dpkg -L answers nothing once a package is gone; the same
    // lists drive the leftover check after the purge.
    const QStringList appPaths = SystemPackages::pathsOf(QStringLiteral("tandemo"));
    const QStringList servicePaths = SystemPackages::pathsOf(QStringLiteral("tandemo-service"));
    // A superset rather than equality, since dpkg -L also lists every directory and any file not
    // named here.
    EXPECT_THAT(appPaths,
                IsSupersetOf({QStringLiteral("/usr/bin/tandemo"), QStringLiteral("/usr/libexec/tandemo-app"),
                              QStringLiteral("/usr/bin/tandemo-defaults"),
                              QStringLiteral("/usr/share/applications/app.tandemo.Tandemo.desktop"),
                              QStringLiteral("/usr/share/metainfo/app.tandemo.Tandemo.metainfo.xml"),
                              QStringLiteral("/usr/share/icons/hicolor/scalable/apps/app.tandemo.Tandemo.svg"),
                              QStringLiteral("/usr/share/tandemo/sounds/dictation-cancel.wav"),
                              QStringLiteral("/usr/share/tandemo/version.json")}));
    EXPECT_THAT(servicePaths, IsSupersetOf({QStringLiteral("/usr/bin/tandemo-service"),
                                            QStringLiteral("/usr/lib/systemd/user/tandemo-service.service")}));

    {
        SCOPED_TRACE("tandemo --version, without a display");
        // Thirty seconds instead of runToEnd's default; a program that waited for a display would
        // be killed and report -1. With version 1.4.2 and build 57 the whole output must be
        // "Tandemo 1.4.2 (57)" and a newline, and since standard error is merged in, any warning
        // also fails the comparison.
        const Finished version =
            runToEnd(QStringLiteral("tandemo"), {QStringLiteral("--version")}, bareEnvironment(home.path()), 30000);
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, QStringLiteral("Tandemo %1 (%2)\n").arg(build.version, build.build).toUtf8());
    }
    {
        SCOPED_TRACE("the launcher entry and its icon");
        // The validator prints nothing for a valid entry, so comparing its output with an empty
        // string fails on warnings as well as on errors.
        EXPECT_EQ(runToEnd(QStringLiteral("desktop-file-validate"),
                           {QStringLiteral("/usr/share/applications/app.tandemo.Tandemo.desktop")})
                      .output,
                  "");
        expectLauncherEntryResolves();
        // Limiting the theme search to /usr/share/icons and the hicolor theme makes the lookups
        // below answer only from the icons the package installed.
        QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        EXPECT_TRUE(QIcon::hasThemeIcon(appId));
        EXPECT_FALSE(QIcon::fromTheme(appId).pixmap(48, 48).isNull());
        // Every fixed-size PNG must load and be exactly as large as its folder says; a missing or
        // unreadable file gives a null image whose size matches none of them.
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            const QImage png(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/app.tandemo.Tandemo.png").arg(size));
            EXPECT_EQ(png.size(), QSize(size, size)) << size;
        }
        const Finished metainfo = runToEnd(QStringLiteral("appstreamcli"),
                                           {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                            QStringLiteral("/usr/share/metainfo/app.tandemo.Tandemo.metainfo.xml")});
        EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();
    }
    {
        // systemd-analyze in user mode gets a fresh runtime folder through XDG_RUNTIME_DIR, which
        // the bare environment lacks.
        SCOPED_TRACE("the service from /usr/bin, as its user unit starts it");
        QTemporaryDir runtime;
        QProcessEnvironment environment = bareEnvironment(home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Finished verified = runToEnd(QStringLiteral("systemd-analyze"),
                                           {QStringLiteral("--user"), QStringLiteral("verify"),
                                            QStringLiteral("/usr/lib/systemd/user/tandemo-service.service")},
                                           environment);
        EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
        // A link in the global default.target.wants folder would start the service for every user
        // at login.
        EXPECT_FALSE(
            QFileInfo::exists(QStringLiteral("/etc/systemd/user/default.target.wants/tandemo-service.service")))
            << "the unit is enabled for every user";

        // Its command line, with a free port so as not to meet another service.
        const QString unit =
            QString::fromUtf8(readFile(QStringLiteral("/usr/lib/systemd/user/tandemo-service.service")));
        // MultilineOption lets ^ and $ match at each line of the unit; with no ExecStart line the
        // capture is empty and the ASSERT below fails. Requiring the bare path with no arguments
        // is what lets the test append its own arguments.
        const QString execStart =
            QRegularExpression(QStringLiteral("^ExecStart=(.*)$"), QRegularExpression::MultilineOption)
                .match(unit)
                .captured(1);
        ASSERT_EQ(execStart, QStringLiteral("/usr/bin/tandemo-service"));
        // Points the service's data at the temporary home, where the database file is looked for
        // after the request.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess service;
        service.setProcessEnvironment(environment);
        // Port 0 lets the system pick a free port; the service's first output line reports the
        // address it took.
        service.start(execStart, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                  QStringLiteral("--transcriber"), QStringLiteral("test")});
        ASSERT_TRUE(processEventsUntil([&] { return service.canReadLine(); }));
        const QString listening = QString::fromUtf8(service.readLine()).trimmed();
        ASSERT_TRUE(listening.startsWith(QLatin1String("listening on http://127.0.0.1:"))) << listening.toStdString();
        QNetworkAccessManager network;
        // The reply is a child of network and is deleted with it at the end of this block.
        QNetworkReply* page = network.get(QNetworkRequest(QUrl(listening.section(u' ', 2))));
        ASSERT_TRUE(processEventsUntil([&] { return page->isFinished(); }));
        EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("data/tandemo-service/service.sqlite3"))).isFile());
        // terminate sends SIGTERM, the signal systemd sends to stop a unit; exit code 0 shows the
        // service ends normally on it.
        service.terminate();
        ASSERT_TRUE(service.waitForFinished(10000));
        EXPECT_EQ(service.exitCode(), 0);
    }

    // purge clears the recorded names, so the destructor's later purge has nothing left to do.
    const auto removal = packages.purge();
    ASSERT_FALSE(removal) << removal->toStdString();
    // Paths that are directories and lack "tandemo", such as /usr/bin, belong to other packages
    // too and may stay; /usr/share/tandemo/sounds must be gone. A path is judged after the purge,
    // so a file left behind never counts as a shared folder.
    for (const QString& path : appPaths + servicePaths) {
        // Folders that other packages share stay; everything of our own goes.
        const bool shared = QFileInfo(path).isDir() && !path.contains(QLatin1String("tandemo"));
        if (!shared) {
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString() << " left behind";
        }
    }
    EXPECT_FALSE(SystemPackages::isInstalled(QStringLiteral("tandemo")));
    EXPECT_FALSE(SystemPackages::isInstalled(QStringLiteral("tandemo-service")));
}

} // namespace
