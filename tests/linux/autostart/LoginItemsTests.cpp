#include "fakes/TestSupport.h"
#include "platform/linux/xdg/DesktopEntry.h"
#include "platform/linux/xdg/XdgLoginItems.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandemo::xdg {
namespace {

using testing::readFile;
using testing::writeFile;

// The arguments of an Exec value as a launcher reads them (Desktop Entry
// Specification: string escapes first, then quoting, then %% → %). Written
// apart from the code under test on purpose.
QStringList launcherArguments(const QString& fileValue) {
    QString value;
    for (qsizetype i = 0; i < fileValue.size(); ++i) {
        if (fileValue[i] == u'\\' && i + 1 < fileValue.size()) {
            QChar next = fileValue[++i];
            switch (next.unicode()) {
            case 's': value += u' '; break;
            case 'n': value += u'\n'; break;
            case 't': value += u'\t'; break;
            case 'r': value += u'\r'; break;
            case '\\': value += u'\\'; break;
            default: value += u'\\'; value += next; break;
            }
        } else {
            value += fileValue[i];
        }
    }
    QStringList arguments;
    QString current;
    bool quoted = false, inArgument = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < value.size()) current += value[++i];
            else if (c == u'"') quoted = false;
            else current += c;
        } else if (c == u'"') {
            quoted = inArgument = true;
        } else if (c == u' ') {
            if (inArgument) arguments << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments << current;
    for (QString& argument : arguments) argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

class LoginItemsTest : public ::testing::Test {
protected:
    XdgLoginItems itemsFor(const QString& executable, const QString& id = QStringLiteral("org.example.Tandemo")) {
        return XdgLoginItems(folder(), id, executable, QStringLiteral("Tandemo"));
    }
    QString folder() const { return m_config.filePath(QStringLiteral("autostart")); }

    QTemporaryDir m_config;
};

TEST_F(LoginItemsTest, RegisteringWritesAnEntryThatStartsTheExecutableWhateverItsPath) {
    const QString paths[] = {
        QStringLiteral("/opt/tandemo/bin/tandemo"),
        QStringLiteral("/home/ann/My Apps/Tandemo 2/tandemo"),
        QStringLiteral("/tmp/it's \"quoted\"/$HOME/`id`/back\\slash/100%u/tandemo"),
        QStringLiteral("/tmp/tab\there/new\nline/Grüße/tandemo"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        XdgLoginItems items = itemsFor(path);
        ASSERT_EQ(items.registerApplication(), std::nullopt);
        EXPECT_EQ(items.status(), LoginItems::Status::enabled);
        EXPECT_EQ(items.entryPath(), folder() + QStringLiteral("/org.example.Tandemo.desktop"));

        const QByteArray text = readFile(items.entryPath());
        EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(text.contains("\nType=Application\n"));
        EXPECT_TRUE(text.contains("\nName=Tandemo\n"));
        QString exec;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("Exec=")) exec = QString::fromUtf8(line.mid(5));
        EXPECT_EQ(launcherArguments(exec), QStringList{path}) << exec.toStdString();
    }
}

TEST_F(LoginItemsTest, UnregisteringRemovesTheEntryAndIsHarmlessWhenThereIsNone) {
    XdgLoginItems items = itemsFor(QStringLiteral("/usr/bin/tandemo"));
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    ASSERT_EQ(items.registerApplication(), std::nullopt);
    ASSERT_EQ(items.unregisterApplication(), std::nullopt);
    EXPECT_FALSE(QFile::exists(items.entryPath()));
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    EXPECT_EQ(items.unregisterApplication(), std::nullopt);
}

TEST_F(LoginItemsTest, AnEntrySwitchedOffInTheDesktopsStartupSettingsIsNotRegistered) {
    XdgLoginItems items = itemsFor(QStringLiteral("/usr/bin/tandemo"));
    const char* switchedOff[] = {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"};
    for (const char* line : switchedOff) {
        writeFile(items.entryPath(), QByteArray("[Desktop Entry]\nType=Application\nExec=tandemo\n") + line);
        EXPECT_EQ(items.status(), LoginItems::Status::notRegistered) << line;
    }
    writeFile(items.entryPath(), "not a desktop entry");
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    // Registering again replaces what the user left there.
    ASSERT_EQ(items.registerApplication(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);
}

TEST_F(LoginItemsTest, AFailedChangeSaysWhatWentWrongAndChangesNothing) {
    // A file where the autostart folder should be.
    writeFile(folder(), "in the way");
    XdgLoginItems items = itemsFor(QStringLiteral("/usr/bin/tandemo"));
    std::optional<QString> error = items.registerApplication();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(folder())) << error->toStdString();
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    EXPECT_EQ(readFile(folder()), QByteArray("in the way"));

    // An identifier that is not a plain name never becomes a path.
    XdgLoginItems escaping = itemsFor(QStringLiteral("/usr/bin/tandemo"), QStringLiteral("../../escaped"));
    QDir().mkpath(m_config.filePath(QStringLiteral("inner")));
    EXPECT_TRUE(escaping.registerApplication().has_value());
    EXPECT_FALSE(QFile::exists(m_config.filePath(QStringLiteral("escaped.desktop"))));
    EXPECT_EQ(escaping.status(), LoginItems::Status::notRegistered);
}

TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOnly) {
    auto entry = DesktopEntry::parse("# comment\n"
                                     "[Other Group]\nName=Wrong\n"
                                     "[Desktop Entry]\n"
                                     "Name = Tandemo\\sNotes\n"
                                     "Name[de]=Notizen\n"
                                     "Comment=line\\none\\\\two\n"
                                     "Name=Repeated\n"
                                     "[Desktop Action New]\nName=Also wrong\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value(QStringLiteral("Name")), QStringLiteral("Tandemo Notes"));
    EXPECT_EQ(entry->value(QStringLiteral("Name[de]")), QStringLiteral("Notizen"));
    EXPECT_EQ(entry->value(QStringLiteral("Comment")), QStringLiteral("line\none\\two"));
    EXPECT_FALSE(entry->contains(QStringLiteral("Exec")));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nName=x\n").has_value());
}

} // namespace
} // namespace tandemo::xdg
