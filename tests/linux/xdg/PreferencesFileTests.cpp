/*
 * Tests a store that keeps typed preferences in one JSON file. The store must round-trip each
 * value type, keep the file and its folder readable only by the owner, and let two instances on
 * the same path see and keep each other's writes. Unreadable contents read as empty, and the next
 * write moves them aside to a numbered ".corrupt" file. A path blocked by a plain file loses the
 * write and logs it. A second group runs the defaults command-line tool as a child process with
 * its config home pointed at the same temporary folder, so the tool and the store share one file.
 */
#include "core/foundation/Config.h"
#include "fakes/TestSupport.h"
#include "log/Log.h"
#include "platform/linux/LinuxTerms.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using xdg::JsonFilePreferences;
namespace support = tandemo::testing;

namespace {

// Each test gets a fresh temporary home, and path lies two folders down in folders that do not
// exist yet, so the store's first write has to create them. The folder mode checked in
// IsPrivateToTheUser comes from that step.
class PreferencesFile : public ::testing::Test {
protected:
    QTemporaryDir home;
    // Members initialise in declaration order, so home must stay above path: this initialiser
    // calls home.filePath.
    QString path = home.filePath(QStringLiteral("config/tandemo/defaults.json"));
};

TEST_F(PreferencesFile, EachTypeRoundTripsThroughTheFile) {
    {
        JsonFilePreferences writer(path);
        writer.setValue(QStringLiteral("b"), true);
        writer.setValue(QStringLiteral("i"), qint64(-9007199254740991));
        writer.setValue(QStringLiteral("d"), 2.0);
        writer.setValue(QStringLiteral("s"), QStringLiteral("Grüße “quoted”"));
    }
    JsonFilePreferences reader(path);
    EXPECT_EQ(reader.value(QStringLiteral("b")), PreferenceValue(true));
    EXPECT_EQ(reader.value(QStringLiteral("i")), PreferenceValue(qint64(-9007199254740991)));
    // 2.0 has no fraction, so a store that inferred the type from the number's text would hand
    // back qint64 2. The UntypedValue case below shows that each stored value carries its type
    // instead.
    EXPECT_EQ(reader.value(QStringLiteral("d")), PreferenceValue(2.0)) << "a whole double stays a double";
    EXPECT_EQ(reader.value(QStringLiteral("s")), PreferenceValue(QStringLiteral("Grüße “quoted”")));
    EXPECT_EQ(reader.value(QStringLiteral("absent")), std::nullopt);
    // Keys come back sorted, not in the order they were written: b, i, d, s are listed as b, d, i,
    // s.
    EXPECT_EQ(reader.keys(), QStringList({"b", "d", "i", "s"}));
}

TEST_F(PreferencesFile, TheGlobeKeyDoesNothingElseOnLinux) {
    JsonFilePreferences preferences(path);
    // foreignValue answers only this one domain and key pair, with integer 0. The same key under
    // another domain, or another key under this domain, gives nullopt.
    EXPECT_EQ(preferences.foreignValue("com.apple.HIToolbox", "AppleFnUsageType"), PreferenceValue(qint64(0)));
    EXPECT_EQ(preferences.foreignValue("com.apple.HIToolbox", "Other"), std::nullopt);
    EXPECT_EQ(preferences.foreignValue("org.example", "AppleFnUsageType"), std::nullopt);
}

TEST_F(PreferencesFile, IsPrivateToTheUser) {
    JsonFilePreferences preferences(path);
    preferences.setValue(PreferenceKey::setupShown, true);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits in the comparison, so they must be
    // clear as well as the group and other bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(PreferencesFile, SeesChangesMadeByAnotherWriter) {
    JsonFilePreferences app(path);
    JsonFilePreferences other(path);
    const LinuxTerms terms;
    // With nothing stored, current falls back to rightOption. The next line's write by the other
    // instance must then show up here without reopening app.
    EXPECT_EQ(HotkeyChoice::current(app, terms), HotkeyChoice::rightOption);
    other.setValue(PreferenceKey::hotkey, QStringLiteral("rightCommand"));
    EXPECT_EQ(HotkeyChoice::current(app, terms), HotkeyChoice::rightCommand);
    // This write must merge with the file as it is now. Writing out app's own view would drop the
    // hotkey that other stored.
    app.setValue(PreferenceKey::setupShown, true);
    EXPECT_EQ(other.value(PreferenceKey::hotkey), PreferenceValue(QStringLiteral("rightCommand")))
        << "a write keeps what the other writer stored";
    other.remove(PreferenceKey::hotkey);
    EXPECT_EQ(app.value(PreferenceKey::hotkey), std::nullopt);
    EXPECT_EQ(app.value(PreferenceKey::setupShown), PreferenceValue(true));
}

struct CorruptCase {
    const char* name;
    QByteArray content;
};
// Names the case in test lists and failure messages (otherwise its bytes, padding included).
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

// Reuses the PreferencesFile path and temporary home for each CorruptCase.
class CorruptPreferencesFile : public PreferencesFile, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptPreferencesFile, ReadsAsEmptyAndIsMovedAsideBeforeTheNextWrite) {
    support::writeFile(path, GetParam().content);
    LogRecorder log;
    JsonFilePreferences preferences(path);
    EXPECT_EQ(preferences.value(PreferenceKey::hotkey), std::nullopt);
    // Nothing readable is stored, so the key takes its true default.
    EXPECT_TRUE(boolWithTrueDefault(preferences, PreferenceKey::dictationSounds));
    EXPECT_EQ(support::readFile(path), GetParam().content) << "reading never touches the file";

    // The first write renames the bad file to path plus ".corrupt" and then writes a fresh file
    // holding only setupShown.
    preferences.setValue(PreferenceKey::setupShown, true);
    EXPECT_EQ(support::readFile(path + QStringLiteral(".corrupt")), GetParam().content);
    EXPECT_EQ(JsonFilePreferences(path).value(PreferenceKey::setupShown), PreferenceValue(true));
    EXPECT_THAT(log.messages(), ::testing::Contains(QStringLiteral("preferences: moved unreadable %1 aside to %1.corrupt").arg(path)));
}

// The last argument turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Contents, CorruptPreferencesFile,
    ::testing::Values(CorruptCase{"TruncatedJson", QByteArray("{\"hotkey\": {\"string\": \"rightOp")},
                      CorruptCase{"NotAnObject", QByteArray("[1, 2, 3]")},
                      CorruptCase{"UntypedValue", QByteArray("{\"hotkey\": \"rightOption\"}")},
                      CorruptCase{"Binary", QByteArray("\x00\xff\xfe garbage", 11)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A second bad file finds ".corrupt" already taken and is moved to ".corrupt-2", so the first one
// is kept.
TEST_F(PreferencesFile, ASecondCorruptFileDoesNotReplaceTheFirstOneMovedAside) {
    support::writeFile(path, "first broken");
    JsonFilePreferences(path).setValue(QStringLiteral("a"), true);
    support::writeFile(path, "second broken");
    JsonFilePreferences(path).setValue(QStringLiteral("b"), true);
    EXPECT_EQ(support::readFile(path + QStringLiteral(".corrupt")), QByteArray("first broken"));
    EXPECT_EQ(support::readFile(path + QStringLiteral(".corrupt-2")), QByteArray("second broken"));
}

// The parent "folder" is a regular file, so the folder for defaults.json cannot be made. The value
// is then not kept in memory either: the read afterwards gives nullopt. The recorder starts after
// construction, so only the write's log lines count.
TEST_F(PreferencesFile, AnUnreadableFolderLosesTheWriteButNothingElse) {
    const QString blocked = home.filePath(QStringLiteral("file-not-folder"));
    support::writeFile(blocked, "x");
    JsonFilePreferences preferences(blocked + QStringLiteral("/tandemo/defaults.json"));
    LogRecorder log;
    preferences.setValue(PreferenceKey::setupShown, true);
    EXPECT_EQ(preferences.value(PreferenceKey::setupShown), std::nullopt);
    EXPECT_FALSE(log.messages().isEmpty());
}

// The command-line editor, run as the real program against a private config folder.
class DefaultsTool : public PreferencesFile {
protected:
    struct Run {
        int exitCode;
        QString out;
        QString err;
    };
    // Inherits this process's environment but replaces XDG_CONFIG_HOME with home/config. The tool
    // then works on the same defaults.json that path names. TANDEMO_DEFAULTS_BINARY must be
    // defined at build time as the tool's path.
    Run run(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TANDEMO_DEFAULTS_BINARY), arguments);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void. A tool that hangs past 10 s is still reported, and whatever output was
        // read is returned.
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(DefaultsTool, WritesAndReadsEveryType) {
    struct Case {
        QStringList write;
        QString printed;
        PreferenceValue stored;
    };
    // Each case lists the type flag and text to write, what read must print, and the typed value
    // the store must then hold. "NO" is accepted as false and printed back as "false". All cases
    // reuse "key", so each write replaces the previous type.
    const Case cases[] = {
        {{"-bool", "true"}, "true", true},
        {{"-bool", "NO"}, "false", false},
        {{"-int", "42"}, "42", qint64(42)},
        {{"-float", "0.6"}, "0.6", 0.6},
        {{"-string", "https://tandemo.example.org/"}, "https://tandemo.example.org/",
         QStringLiteral("https://tandemo.example.org/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.join(' ').toStdString());
        EXPECT_EQ(run(QStringList{"write", "key"} + c.write).exitCode, 0);
        const Run read = run({"read", "key"});
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_EQ(read.out, c.printed + '\n');
        EXPECT_EQ(JsonFilePreferences(path).value(QStringLiteral("key")), c.stored);
    }
}

// Exit code 1 means the key is absent, for both read and delete. Exit code 2 means a usage error:
// a value that does not parse, an unknown type flag, or an unknown command.
TEST_F(DefaultsTool, AbsentKeysAndBadCommandsFailClearly) {
    const Run absent = run({"read", "hotkey"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, QStringLiteral("tandemo-defaults: the key hotkey does not exist\n"));
    EXPECT_EQ(run({"delete", "hotkey"}).exitCode, 1);

    const Run badNumber = run({"write", "n", "-int", "twelve"});
    EXPECT_EQ(badNumber.exitCode, 2);
    EXPECT_THAT(badNumber.err.toStdString(), ::testing::HasSubstr("twelve is not a valid int value"));
    EXPECT_EQ(run({"write", "n", "-date", "today"}).exitCode, 2);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
    EXPECT_FALSE(QFile::exists(path)) << "failed commands write nothing";
}

TEST_F(DefaultsTool, ReadListsTheDomainAndDeleteRemoves) {
    run({"write", "hotkey", "-string", "rightCommand"});
    run({"write", "setupShown", "-bool", "true"});
    // Read without a key prints every stored entry as one "key = value" line.
    EXPECT_EQ(run({"read"}).out, QStringLiteral("hotkey = rightCommand\nsetupShown = true\n"));
    EXPECT_EQ(run({"delete", "hotkey"}).exitCode, 0);
    EXPECT_EQ(run({"read"}).out, QStringLiteral("setupShown = true\n"));
}

// The text "no" is not a bool, so the application still sees sounds as on. Only a real -bool false
// turns them off. The same application instance sees the second write without reopening the file.
TEST_F(DefaultsTool, SoundsStoredAsTheTextNoStayEnabledInTheApplication) {
    ASSERT_EQ(run({"write", "dictation.sounds", "-string", "no"}).exitCode, 0);
    JsonFilePreferences application(path);
    EXPECT_TRUE(boolWithTrueDefault(application, PreferenceKey::dictationSounds));
    ASSERT_EQ(run({"write", "dictation.sounds", "-bool", "false"}).exitCode, 0);
    EXPECT_FALSE(boolWithTrueDefault(application, PreferenceKey::dictationSounds));
}

} // namespace
