// Dictation into applications that publish their accessibility tree only when
// asked, as a new user meets them: Tandemo with its default key (Right Alt) on
// an X11 desktop whose accessibility nobody switched on, the reference service,
// the field clicked into first, and the text read back from the application.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "DesktopWindows.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace {

using namespace tandemo::testing;
using Window = DesktopWindows::Window;

const QString spoken = QStringLiteral("Meet me at noon.");

// Whether the desktop's accessibility switch is on.
bool accessibilitySwitchedOn() {
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> reply =
        status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().variant().toBool();
}

// The test's environment for another application, without the variable that
// makes Qt publish its tree regardless of the desktop's switch.
QProcessEnvironment unforcedEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    return environment;
}

// A user's desktop with the microphone, the service and Tandemo, signed in.
class ApplicationAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
        ASSERT_TRUE(sound.start()) << sound.error().toStdString();
        ASSERT_TRUE(service.isRunning());
        service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", spoken}});
        ASSERT_FALSE(accessibilitySwitchedOn()) << "the desktop starts with accessibility off, as most do";
        app.setPreference(QStringLiteral("meetings.detect"), false);
    }

    // Starts Tandemo and signs in inside its window, as a user does.
    void startSignedIn() {
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForLog("app: launching")) << app.logText().toStdString();
        ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    }

    // The mapped window titled `title`, waiting for it: browsers take a while.
    std::optional<Window> waitForWindow(const QByteArray& title) {
        std::optional<Window> window;
        processEventsUntil([&] { return (window = windows.shown(title)).has_value(); }, QDeadlineTimer(120000));
        return window;
    }

    // Clicks the middle of `window`, as into its field, until it is the active one.
    bool clickInto(Window window) {
        const std::optional<QRect> frame = windows.frameOf(window);
        const std::optional<qint64> pid = windows.processOf(window);
        if (!frame || !pid) return false;
        desktop.click(frame->center().x(), frame->center().y());
        return processEventsUntil([&] { return windows.activeProcess() == pid; });
    }

    // Holds Right Alt, speaks once Tandemo records, lets go; answers the log
    // line of the insertion that follows, or what went wrong.
    QString dictate() {
        // The whole desktop's keys count once Tandemo has seen its own window
        // lose the focus.
        if (!processEventsUntil([&] {
                const auto own = windowsOf(app.pid());
                return std::none_of(own.begin(), own.end(), [](const AccessibleElement& window) {
                    return window.has(AccessibleElement::State::active);
                });
            }))
            return QStringLiteral("Tandemo's window kept the focus");
        const QString speech = sound.speechFile(spoken);
        const qsizetype insertsBefore = app.logCount(QStringLiteral("insert → "));
        desktop.sendKey(XK_Alt_R, true);
        const bool recording = processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); });
        if (recording) sound.playIntoMicrophone(speech);
        desktop.sendKey(XK_Alt_R, false);
        if (!recording) return QStringLiteral("holding Right Alt started no recording");
        if (!processEventsUntil([&] { return app.logCount(QStringLiteral("insert → ")) > insertsBefore; },
                                QDeadlineTimer(60000)))
            return QStringLiteral("nothing was inserted:\n") + app.logText();
        const QStringList inserts = app.logText().split(QLatin1Char('\n')).filter(QStringLiteral("insert → "));
        return inserts.last();
    }

    DesktopSession desktop;
    PulseAudioFixture sound;
    ServiceProcess service;
    AppUnderTest app{desktop, service};
    DesktopWindows windows{desktop.display()};
};

// A page that copies its field into its title on every input, as the window
// list shows it.
class NotesPage {
public:
    NotesPage() {
        QFile page(m_folder.filePath(QStringLiteral("notes.html")));
        page.open(QIODevice::WriteOnly);
        // Titled once its field is there to click into, and once it has the focus.
        page.write("<!doctype html><html><head><title>Loading</title></head><body>"
                   "<textarea style='position:fixed;inset:0;width:100%;height:100%;border:0' "
                   "onfocus='document.title = \"Writing\"' oninput='document.title = this.value'></textarea>"
                   "<script>onload = () => { document.title = 'Notes page'; };</script></body></html>");
    }
    QString url() const { return QStringLiteral("file://") + m_folder.filePath(QStringLiteral("notes.html")); }
    QString folder(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// Debian's Chromium on a page of its own, as a bare application window.
class Chromium {
public:
    explicit Chromium(const NotesPage& page) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), page.folder(QStringLiteral("home")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("chromium"),
                        {"--no-sandbox", "--user-data-dir=" + page.folder(QStringLiteral("profile")), "--no-first-run",
                         "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--password-store=basic", "--app=" + page.url()});
        m_process.waitForStarted();
    }
    ~Chromium() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

private:
    QProcess m_process;
};

// LibreOffice Writer with a new document, on a profile of its own.
class Writer {
public:
    Writer() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("soffice"),
                        {"--writer", "--norestore", "--nologo",
                         "-env:UserInstallation=file://" + m_folder.filePath(QStringLiteral("profile"))});
        m_process.waitForStarted();
    }
    ~Writer() {
        // The program started is a launcher: its office process goes with it.
        if (m_office > 0) ::kill(pid_t(m_office), SIGKILL);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The process that shows the document, once known from its window.
    void setOfficeProcess(qint64 pid) { m_office = pid; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    qint64 m_office = 0;
};

// The test probe's Qt line edit, started without forced accessibility; it
// prints "edited:" and its text after each edit.
class QtLineEdit {
public:
    explicit QtLineEdit(const QString& title) {
        m_process.setProcessEnvironment(unforcedEnvironment());
        m_process.start(QStringLiteral(TANDEMO_DESKTOP_PROBE), {QStringLiteral("lineedit"), title});
        m_process.waitForStarted();
    }
    ~QtLineEdit() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QtLineEdit(const QtLineEdit&) = delete;
    QtLineEdit& operator=(const QtLineEdit&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Waits until it has printed a line that is exactly `line`.
    bool waitForLine(const QString& line, int milliseconds = 30000) {
        return processEventsUntil(
            [&] {
                while (m_process.canReadLine())
                    if (QString::fromUtf8(m_process.readLine()).trimmed() == line) return true;
                return false;
            },
            QDeadlineTimer(milliseconds));
    }

private:
    QProcess m_process;
};

TEST_F(ApplicationAccessibility, AChromiumPageStartedAfterTandemoTakesDictationAsAKnownTextField) {
    startSignedIn();
    // Chromium reads the desktop's switch only when it starts.
    EXPECT_TRUE(processEventsUntil(accessibilitySwitchedOn))
        << "Tandemo did not ask applications to publish their accessibility trees";

    NotesPage page;
    Chromium chromium(page);
    const std::optional<Window> window = waitForWindow("Notes page");
    ASSERT_TRUE(window) << "Chromium showed no window";
    // Clicked into the field, again if a click came before the page took clicks.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (windows.titleOf(*window) == "Writing") return true;
            clickInto(*window);
            return processEventsUntil([&] { return windows.titleOf(*window) == "Writing"; }, QDeadlineTimer(3000));
        },
        QDeadlineTimer(60000)))
        << "clicking into the page's field never gave it the focus";

    const QString inserted = dictate();
    EXPECT_TRUE(inserted.contains(QStringLiteral("insert → pasted (role=AXText"))) << inserted.toStdString();
    const bool arrived = processEventsUntil([&] { return windows.titleOf(*window) == spoken.toUtf8(); });
    if (!arrived) screenshot(QStringLiteral("chromium-dictated"));
    EXPECT_TRUE(arrived) << "the page's field holds: " << windows.titleOf(*window).toStdString() << "\n" << app.logText().toStdString();
}

TEST_F(ApplicationAccessibility, LibreOfficeWriterOnGtkTakesDictationIntoItsDocument) {
    // GTK 3 publishes Writer's tree whatever the desktop's switch says, but
    // Writer makes its document's elements only once asked for them.
    startSignedIn();
    Writer writer;
    const std::optional<Window> window = waitForWindow("Untitled 1 - LibreOffice Writer");
    ASSERT_TRUE(window) << "Writer showed no window";
    const std::optional<qint64> office = windows.processOf(*window);
    ASSERT_TRUE(office);
    writer.setOfficeProcess(*office);
    ASSERT_TRUE(clickInto(*window)) << "the click left Writer's window inactive";

    const QString inserted = dictate();
    EXPECT_TRUE(inserted.contains(QStringLiteral("insert → pasted (role=paragraph"))) << inserted.toStdString()
        << shownElements(*office).toStdString();
    EXPECT_TRUE(waitUntilOnScreen(*office, [](const AccessibleElement& element) {
        return element.role() == u"paragraph" && element.text() == spoken;
    })) << "the document does not hold the text";
}

TEST_F(ApplicationAccessibility, AQtApplicationStartedBeforeTandemoIsNamedInSetupAndTakesDictationOnceRestarted) {
    const std::string name = "tandemo-desktop-probe"; // its window class, as no desktop entry names it
    // The Accessibility step's text while it asks for a restart; empty otherwise.
    const auto restartAdvice = [this] {
        const std::optional<AccessibleElement> step = findOnScreen(app.pid(), [](const AccessibleElement& element) {
            return element.name().contains(QStringLiteral("once so Tandemo can paste there."));
        });
        return step ? step->name() : QString();
    };
    auto before = std::make_unique<QtLineEdit>(QStringLiteral("Field notes"));
    ASSERT_TRUE(before->waitForLine(QStringLiteral("ready")));

    // A new user: setup opens once signed in, and its Accessibility step names
    // the application that must start again.
    startSignedIn();
    ASSERT_TRUE(waitUntilOnScreen(app.pid(), withRoleAndName(QStringLiteral("frame"), QStringLiteral("Set Up Tandemo"))))
        << app.logText().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !restartAdvice().isEmpty(); })) << shownElements(app.pid()).toStdString();
    EXPECT_EQ(restartAdvice().toStdString(),
              "To notice Right Alt while you're in another app, and to paste the text there. Restart " + name +
                  " once so Tandemo can paste there.");

    // Restarted once, it is no longer named, and dictation lands in it.
    before.reset();
    QtLineEdit after(QStringLiteral("Field notes"));
    ASSERT_TRUE(after.waitForLine(QStringLiteral("ready")));
    EXPECT_TRUE(processEventsUntil([&] { return restartAdvice().isEmpty(); })) << restartAdvice().toStdString();
    const std::optional<Window> window = waitForWindow("Field notes");
    ASSERT_TRUE(window);
    ASSERT_TRUE(clickInto(*window));

    const QString inserted = dictate();
    EXPECT_TRUE(inserted.contains(QStringLiteral("insert → pasted (role=AXTextField"))) << inserted.toStdString();
    EXPECT_TRUE(after.waitForLine(QStringLiteral("edited:") + spoken)) << "the line edit never showed the text";
}

} // namespace
