// GIO comes first: its headers use "signals" as a name, which Qt defines as a macro.
#include <gio/gio.h>

#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "platform/linux/x11/X11Workspace.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>

#include <gtest/gtest.h>

namespace tandemo::x11 {
namespace {

using testing::DesktopSession;
using testing::processEventsUntil;

// Started before main(): the session bus the file manager and settings live on.
DesktopSession desktop(DesktopSession::Options{.windowManager = false, .accessibilityBus = true});

// Stands in for the desktop's file manager on the session bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Catches what would go to the user's default applications.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
        for (const char* scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    void TearDown() override {
        for (const char* scheme : {"file", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    UrlCatcher catcher;
    X11Workspace workspace{[](qint64) { return QString(); }};
};

TEST_F(WorkspaceTest, AFileIsRevealedByTheFileManagerOrElseItsFolderOpens) {
    const QString path = QStringLiteral("/tmp/Tandemo meetings/Standup #1.m4a");
    const QUrl fileUrl = QUrl::fromLocalFile(path);

    FileManager fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    workspace.revealFile(path);
    EXPECT_TRUE(processEventsUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{fileUrl.toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(catcher.opened.isEmpty());

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    workspace.revealFile(path);
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/Tandemo meetings"))});
}

TEST_F(WorkspaceTest, LinksOpenWithTheDefaultHandler) {
    const QUrl link(QStringLiteral("https://example.com/meetings?id=1"));
    EXPECT_TRUE(workspace.openURL(link));
    EXPECT_EQ(catcher.opened, QList<QUrl>{link});
}

TEST_F(WorkspaceTest, ReduceMotionFollowsTheDesktopsAnimationSetting) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(workspace.reduceMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(workspace.reduceMotion());
    g_object_unref(settings);
}

TEST_F(WorkspaceTest, WithoutAWindowManagerNoApplicationIsFrontmost) {
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(workspace.runningApplications().empty());
}

} // namespace
} // namespace tandemo::x11

#include "WorkspaceTests.moc"
