// The GNOME Shell 45+ form of Tandemo's extension, which no shell here can
// load: gjs runs it as ES modules against stand-ins of the shell's modules
// and of its display, seat and clipboard (modern/harness.js), on a private
// bus, and the application's GNOME backends drive it as they drive a real
// shell. Both ways a shell reports a grabbed key's release are tried: the
// display's signal (GNOME 47+) and the modifier state (45-46).
#include "ShellInterface.h"
#include "fakes/TestSupport.h"
#include "fixtures/PrivateBus.h"
#include "platform/linux/gnome/GnomeShellKeyEvents.h"
#include "platform/linux/gnome/GnomeShellKeySynth.h"
#include "platform/linux/gnome/GnomeShellPasteboard.h"
#include "platform/linux/gnome/ShellExtension.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tandemo {
namespace {

using testing::processEventsUntil;

// Right Alt with the option mask as the dictation key; each test hands it to GnomeShellKeyEvents
// through a lambda.
constexpr keys::DictationKey rightAlt{KeyCode::rightOption, ModifierMask::option};

// gjs running the extension's 45+ form, told what happens and telling what
// the extension does to the stand-ins.
class ModernShell {
public:
    ModernShell(testing::PrivateBus& bus, bool reportsRelease) {
        // Starting from the private bus's environment means gjs, and the extension inside it, talk
        // on that bus.
        QProcessEnvironment environment = bus.environment();
        // The shell's own libraries, for their types (gi://Meta, gi://Clutter…).
        environment.insert(QStringLiteral("GI_TYPELIB_PATH"),
                           QStringLiteral(TANDEMO_MUTTER_LIBRARIES ":" TANDEMO_SHELL_LIBRARIES));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           QStringLiteral(TANDEMO_MUTTER_LIBRARIES ":" TANDEMO_SHELL_LIBRARIES));
        m_process.setProcessEnvironment(environment);
        // gjs's stderr goes to the test's output, while stdout stays readable as the harness's
        // reports.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("-m"), QStringLiteral(TANDEMO_HARNESS), QStringLiteral(TANDEMO_STAND_INS),
                              QStringLiteral(TANDEMO_SHELL_EXTENSIONS "/45/tandemo@tandemo.app")};
        // The harness then reports a grabbed key's release by the display's signal instead of only
        // through the modifier state.
        if (reportsRelease) arguments << QStringLiteral("--reports-release");
        m_process.start(QStringLiteral("gjs"), arguments);
    }
    ~ModernShell() {
        // Closing stdin ends the commands. If gjs is still running after 5 s it is killed, and the
        // second wait collects it.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Each command is one line on gjs's stdin.
    void tell(const QByteArray& command) { m_process.write(command + '\n'); }
    // Waits for a report equal to `line`, keeping what came before it.
    bool reported(const QString& line) {
        // Each whole line read, with its newline chopped, is kept in m_reports. Only a line read
        // during this call counts: a match already kept from earlier leaves the wait to run out
        // after 20 s and answer false, which is why a second wait for the same line needs a second
        // report. If gjs exits first, the answer is false unless the line came.
        return processEventsUntil(
                   [&] {
                       while (m_process.canReadLine()) {
                           const QString read = QString::fromUtf8(m_process.readLine()).chopped(1);
                           m_reports << read;
                           if (read == line) return true;
                       }
                       return m_process.state() == QProcess::NotRunning;
                   },
                   QDeadlineTimer(20000)) &&
               m_reports.contains(line);
    }
    const QStringList& reports() const { return m_reports; }

private:
    QProcess m_process;
    QStringList m_reports;
};

class ModernForm : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
        // Nothing is sent to the extension until the harness has printed "ready".
        ASSERT_TRUE(shell.reported(QStringLiteral("ready"))) << shell.reports().join(u'\n').toStdString();
        // The connection is opened under the name "tandemo"; a null result means the extension did
        // not answer.
        extension = gnome::ShellExtension::connect(bus.connect(QStringLiteral("tandemo")));
        ASSERT_TRUE(extension) << "the extension did not answer";
    }

    // bus comes first, because shell copies its environment while being built.
    testing::PrivateBus bus;
    ModernShell shell{bus, GetParam()};
    std::shared_ptr<gnome::ShellExtension> extension;
};

TEST_P(ModernForm, LoadsAsModulesAndAnswersWithTheShellsVersion) {
    EXPECT_EQ(extension->shellVersion(), QStringLiteral("49.0"));
}

TEST_P(ModernForm, TheDictationKeyIsGrabbedReportedAndGivenBack) {
    // Adding the global monitor is what makes the extension grab Alt_R.
    gnome::GnomeShellKeyEvents keys(extension, [] { return rightAlt; });
    std::vector<KeyEvent> seen;
    const auto token = keys.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); });
    ASSERT_TRUE(token);
    ASSERT_TRUE(shell.reported(QStringLiteral("grab Alt_R")));
    shell.tell("press Alt_R");
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }));
    shell.tell("release Alt_R");
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    // The dictation key arrives as a flags change: the option mask while it is down and 0 once it
    // is up.
    EXPECT_EQ(seen[0], (KeyEvent{KeyEvent::Type::flagsChanged, KeyCode::rightOption, ModifierMask::option}));
    EXPECT_EQ(seen[1], (KeyEvent{KeyEvent::Type::flagsChanged, KeyCode::rightOption, 0}));
    // Removing the monitor gives the key back, which the harness reports as an ungrab.
    keys.removeMonitor(*token);
    EXPECT_TRUE(shell.reported(QStringLiteral("ungrab Alt_R")));
}

TEST_P(ModernForm, EscapeIsGrabbedOnlyWhileWanted) {
    gnome::GnomeShellKeyEvents keys(extension, [] { return rightAlt; });
    std::vector<KeyEvent> seen;
    ASSERT_TRUE(keys.addGlobalMonitor([&](const KeyEvent& event) { seen.push_back(event); }));
    keys.setEscapeWanted(true);
    ASSERT_TRUE(shell.reported(QStringLiteral("grab Escape")));
    shell.tell("press Escape");
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }));
    // Escape arrives as a plain key-down with no modifier mask.
    EXPECT_EQ(seen[0], (KeyEvent{KeyEvent::Type::keyDown, KeyCode::escape, 0}));
    keys.setEscapeWanted(false);
    EXPECT_TRUE(shell.reported(QStringLiteral("ungrab Escape")));
}

TEST_P(ModernForm, ThePasteChordIsPressedOnTheShellsKeyboard) {
    gnome::GnomeShellKeySynth synth(extension, [] { return QStringList{QStringLiteral("gedit")}; });
    synth.postPaste();
    // The chord is complete once Ctrl's release is reported. 29 is KEY_LEFTCTRL and 47 is KEY_V,
    // so the four reports from Ctrl's press onward must be Ctrl down, V down, V up, Ctrl up.
    ASSERT_TRUE(shell.reported(QStringLiteral("key 29 released")));
    EXPECT_EQ(shell.reports().mid(shell.reports().indexOf(QStringLiteral("key 29 pressed"))),
              (QStringList{"key 29 pressed", "key 47 pressed", "key 47 released", "key 29 released"}));
}

TEST_P(ModernForm, TheClipboardIsWrittenAndReadThroughTheShell) {
    gnome::GnomeShellPasteboard pasteboard(extension);
    const qint64 before = pasteboard.changeCount();
    pasteboard.clear();
    pasteboard.setText(QStringLiteral("Grüße"));
    // The application's own write moves the change count.
    EXPECT_NE(pasteboard.changeCount(), before);
    // The text goes to the shell as UTF-8 under that MIME type.
    EXPECT_TRUE(shell.reported(QStringLiteral("clipboard text/plain;charset=utf-8 Grüße")));

    // The harness copies HTML as if another program had done it.
    shell.tell("copy text/html <b>hi</b>");
    // Waits until the count stands two past `before`, so the harness's copy has been counted after
    // the application's own write.
    ASSERT_TRUE(processEventsUntil([&] { return pasteboard.changeCount() == before + 2; }));
    const std::vector<PasteboardItem> items = pasteboard.snapshot();
    // The snapshot holds one item, whose only representation is the HTML.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].representations,
              (std::vector<std::pair<QString, QByteArray>>{{QStringLiteral("text/html"), "<b>hi</b>"}}));
}

TEST_P(ModernForm, TheFocusGoesBackFromTheApplicationsPanels) {
    auto told = extension->interface().KeepPanelsUnfocused({QStringLiteral("Tandemo Dictation")});
    told.waitForFinished();
    ASSERT_TRUE(told.isValid()) << told.error().message().toStdString();
    // Each focus command carries a window name, an owner pid and a title; using our own pid makes
    // a window count as the application's.
    const QByteArray ours = QByteArray::number(QCoreApplication::applicationPid());
    shell.tell("focus notes 1 Notes");
    shell.tell("focus pill " + ours + " Tandemo Dictation");
    // The panel of that title, owned by this process, sends the focus back to the window focused
    // before it.
    ASSERT_TRUE(shell.reported(QStringLiteral("activate notes")));
    // Another window of the application, or a window of that title elsewhere, keeps it.
    shell.tell("focus settings " + ours + " Tandemo Settings");
    shell.tell("focus impostor 2 Tandemo Dictation");
    shell.tell("focus notes 1 Notes");
    shell.tell("focus pill " + ours + " Tandemo Dictation");
    ASSERT_TRUE(shell.reported(QStringLiteral("activate notes")));
    // One activation for each time the pill took the focus; the settings window and the impostor
    // never triggered one.
    EXPECT_EQ(shell.reports().count(QStringLiteral("activate notes")), 2);
    EXPECT_FALSE(shell.reports().contains(QStringLiteral("activate settings")));
}

TEST_P(ModernForm, TurnedOffItGivesEveryKeyBack) {
    gnome::GnomeShellKeyEvents keys(extension, [] { return rightAlt; });
    ASSERT_TRUE(keys.addGlobalMonitor([](const KeyEvent&) {}));
    keys.setEscapeWanted(true);
    ASSERT_TRUE(shell.reported(QStringLiteral("grab Escape")));
    shell.tell("disable");
    // Being turned off, the extension gives back both keys it had grabbed.
    ASSERT_TRUE(shell.reported(QStringLiteral("disabled")));
    EXPECT_TRUE(shell.reports().contains(QStringLiteral("ungrab Alt_R")));
    EXPECT_TRUE(shell.reports().contains(QStringLiteral("ungrab Escape")));
}

// Each test runs twice; the names say which way the release is reported.
INSTANTIATE_TEST_SUITE_P(ReleaseSeen, ModernForm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& release) {
                             return release.param ? "BySignalAsGnome47" : "ByModifierStateAsGnome45";
                         });

} // namespace
} // namespace tandemo
