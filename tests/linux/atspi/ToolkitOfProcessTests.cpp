// Which toolkit a process uses, told by the files it has mapped, and so how
// it decides to publish its accessibility tree.
#include "platform/linux/atspi/ToolkitOfProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace tandemo::atspi {
namespace {

QByteArray mapsOf(std::initializer_list<const char*> files) {
    QByteArray maps;
    for (const char* file : files) maps += QByteArray("7f0000000000-7f0000001000 r--p 00000000 08:01 42   ") + file + '\n';
    return maps;
}

TEST(ToolkitOfProcess, TheMappedFilesTellHowTheTreeIsPublished) {
    using P = TreePublishing;
    struct Case {
        const char* name;
        std::initializer_list<const char*> files;
        TreePublishing expected;
    };
    const Case cases[] = {
        {"Firefox, which loads GTK 3 too",
         {"/usr/lib/firefox-esr/libxul.so", "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"}, P::followsSwitch},
        {"Chromium, which loads GTK 3 too",
         {"/usr/lib/chromium/chromium", "/usr/lib/chromium/icudtl.dat", "/usr/lib/chromium/resources.pak",
          "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"},
         P::decidesAtStart},
        {"an Electron application", {"/opt/Slack/slack", "/opt/Slack/icudtl.dat", "/opt/Slack/resources.pak"},
         P::decidesAtStart},
        {"Qt 6", {"/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2"}, P::decidesAtStart},
        {"Qt 5 with GTK 3 for its dialogs",
         {"/usr/lib/x86_64-linux-gnu/libQt5Gui.so.5.15.8", "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0"},
         P::decidesAtStart},
        {"Qt WebEngine", {"/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6", "/usr/share/qt6/resources/icudtl.dat",
                          "/usr/share/qt6/resources/qtwebengine_resources.pak"},
         P::decidesAtStart},
        {"GTK 4", {"/usr/lib/x86_64-linux-gnu/libgtk-4.so.1.800.3"}, P::followsSwitch},
        {"GTK 3", {"/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"}, P::always},
        {"GTK 2", {"/usr/lib/x86_64-linux-gnu/libgtk-x11-2.0.so.0"}, P::always},
        {"LibreOffice on GTK 3",
         {"/usr/lib/libreoffice/program/libmergedlo.so", "/usr/lib/libreoffice/program/libvclplug_gtk3lo.so",
          "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0"},
         P::always},
        {"LibreOffice on plain X11", {"/usr/lib/libreoffice/program/libvclplug_genlo.so"}, P::ownSetting},
        {"Java with the ATK wrapper",
         {"/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so", "/usr/lib/x86_64-linux-gnu/jni/libatk-wrapper.so"},
         P::always},
        {"Java without it", {"/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"}, P::ownSetting},
        {"a terminal of its own", {"/usr/bin/xterm", "/usr/lib/x86_64-linux-gnu/libXaw.so.7"}, P::unknown},
        {"a .pak file alone is no browser", {"/usr/share/game/data.pak"}, P::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(treePublishingOfMaps(mapsOf(c.files)), c.expected) << c.name;
}

TEST(ToolkitOfProcess, ARunningProcessIsToldByItsMapsAndAnEndedOneIsUnknown) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_EQ(treePublishingOfProcess(QCoreApplication::applicationPid()), treePublishingOfMaps(maps.readAll()));
    EXPECT_EQ(treePublishingOfProcess(0), TreePublishing::unknown);
    EXPECT_EQ(treePublishingOfProcess(999999999), TreePublishing::unknown);
}

} // namespace
} // namespace tandemo::atspi
