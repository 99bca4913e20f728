// Tandemo's GNOME Shell extension in a real GNOME Shell (headless), over its
// D-Bus interface as the application and other programs reach it: who may
// call it, who hears it, which keys it takes from the applications and when
// it gives them back. The application in front is a Qt window that prints
// the keys it gets. The shell starts once for the suite.
#include "ShellInterface.h"
#include "fakes/TestSupport.h"
#include "fixtures/GnomeShellSession.h"
#include "linux/x11/ProbeProcess.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <memory>

namespace tandemo {
namespace {

using testing::GnomeShellSession;
using testing::ProbeProcess;
using testing::processEventsUntil;

// The extension's bus name and object path, plus the well-known name a caller must own for the
// extension to accept it.
const QString service = QStringLiteral("app.tandemo.Shell");
const QString path = QStringLiteral("/app/tandemo/Shell");
const QString tandemoName = QStringLiteral("app.tandemo.Tandemo");

class GnomeShellExtension : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QByteArrayList is registered with Qt D-Bus so that calls and replies carrying lists of
        // byte arrays, such as WriteClipboard's data, can be marshalled.
        qDBusRegisterMetaType<QByteArrayList>();
        shell = new GnomeShellSession({});
        std::printf("GNOME Shell was ready after %lld ms\n", static_cast<long long>(shell->startTime().count()));
    }
    static void TearDownTestSuite() {
        // The shell is stopped only after the last test.
        delete shell;
        shell = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(shell->isRunning()) << shell->error().toStdString();
        // Enabled in every SetUp, because TurningItOffGivesEveryKeyBack turns the extension off
        // and the order of tests is not fixed.
        ASSERT_TRUE(shell->setTandemoExtensionEnabled(true));
    }

    // A connection that owns Tandemo's name, or not, the extension as it
    // sees it, and the extension's signals it heard.
    struct Caller {
        // Each caller has its own connection, so the extension sees each as a distinct peer.
        QDBusConnection bus;
        std::unique_ptr<TandemoShellInterface> extension;
        QStringList pressed = {};
        QStringList released = {};
        int escapes = 0;
    };
    // Opens a connection under `name` and, for Tandemo, claims tandemoName before the proxy is
    // made. The extension's three signals are then counted into the Caller.
    static std::unique_ptr<Caller> connect(const QString& name, bool asTandemo) {
        QDBusConnection bus = shell->connect(name);
        // Owning this name is what separates Tandemo from a stranger in the tests below.
        if (asTandemo) bus.interface()->registerService(tandemoName);
        auto caller = std::make_unique<Caller>(
            Caller{.bus = bus, .extension = std::make_unique<TandemoShellInterface>(service, path, bus)});
        TandemoShellInterface* extension = caller->extension.get();
        // The Caller lives on the heap, so the address the lambdas hold stays valid when the
        // unique_ptr is returned.
        Caller* heard = caller.get();
        QObject::connect(extension, &TandemoShellInterface::KeyPressed,
                         [heard](const QString& accelerator) { heard->pressed << accelerator; });
        QObject::connect(extension, &TandemoShellInterface::KeyReleased,
                         [heard](const QString& accelerator) { heard->released << accelerator; });
        QObject::connect(extension, &TandemoShellInterface::EscapePressed, [heard] { ++heard->escapes; });
        return caller;
    }
    // Closes the connection opened under `name`, which also gives up any name it owned.
    static void disconnect(const QString& name) { shell->disconnect(name); }

    // A window in front that prints the keys it gets.
    static std::unique_ptr<ProbeProcess> focusedKeyWindow() {
        // The probe gets the shell's client environment, so its window opens inside the headless
        // shell and can take focus.
        auto window = std::make_unique<ProbeProcess>(QStringLiteral(TANDEMO_DESKTOP_PROBE),
                                                     QStringList{QStringLiteral("keys"), QStringLiteral("notes")},
                                                     shell->clientEnvironment());
        // Null when the probe never prints "ready"; callers assert on this.
        if (!window->waitForLine(QStringLiteral("ready"))) return nullptr;
        return window;
    }
    static void tap(std::uint32_t key) {
        shell->pressKey(key);
        shell->releaseKey(key);
    }
    // What the window printed before it got the letter A, typed now: the
    // keys that reached it since it was last asked.
    static QStringList printedBeforeA(ProbeProcess& window) {
        // A serves as a marker: every line the window prints before "keys:A" comes from keys sent
        // earlier. Lines after the marker stay unread until the next call.
        tap(KEY_A);
        QStringList lines;
        processEventsUntil([&] {
            while (window.process().canReadLine()) {
                const QString line = QString::fromUtf8(window.process().readLine()).trimmed();
                if (line == QLatin1String("keys:A")) return true;
                lines << line;
            }
            return false;
        });
        return lines;
    }

    // inline, so that no definition outside the class is needed.
    static inline GnomeShellSession* shell = nullptr;
};

TEST_F(GnomeShellExtension, AnswersTandemoAndRefusesEveryOtherCaller) {
    auto tandemo = connect(QStringLiteral("tandemo"), true);
    QDBusPendingReply<QString> hello = tandemo->extension->Hello();
    hello.waitForFinished();
    ASSERT_TRUE(hello.isValid()) << hello.error().message().toStdString();
    EXPECT_TRUE(hello.value().startsWith(QLatin1String("4"))) << hello.value().toStdString();

    auto stranger = connect(QStringLiteral("stranger"), false);
    // Every method is called before any reply is awaited, and each is expected to fail with
    // AccessDenied for the caller without Tandemo's name.
    const std::vector<std::pair<const char*, QDBusPendingCall>> calls{
        {"Hello", stranger->extension->Hello()},
        {"GrabKey", stranger->extension->GrabKey(QStringLiteral("Alt_R"))},
        {"UngrabKey", stranger->extension->UngrabKey(QStringLiteral("Alt_R"))},
        {"GrabEscape", stranger->extension->GrabEscape(true)},
        {"PressKeys", stranger->extension->PressKeys({KEY_LEFTCTRL, KEY_V})},
        {"ClipboardChangeCount", stranger->extension->ClipboardChangeCount()},
        {"ReadClipboard", stranger->extension->ReadClipboard()},
        {"WriteClipboard", stranger->extension->WriteClipboard({QStringLiteral("text/plain")}, {"stolen"})},
    };
    for (auto [method, call] : calls) {
        call.waitForFinished();
        EXPECT_EQ(call.error().type(), QDBusError::AccessDenied) << method;
    }
    // Closing the connections frees tandemoName for the next test.
    disconnect(QStringLiteral("tandemo"));
    disconnect(QStringLiteral("stranger"));
}

TEST_F(GnomeShellExtension, TakesTheDictationKeyFromApplicationsAndGivesItBack) {
    auto window = focusedKeyWindow();
    ASSERT_TRUE(window) << shell->log().toStdString();
    auto tandemo = connect(QStringLiteral("tandemo"), true);
    auto grab = tandemo->extension->GrabKey(QStringLiteral("Alt_R"));
    grab.waitForFinished();
    ASSERT_TRUE(grab.isValid()) << grab.error().message().toStdString();

    ASSERT_TRUE(shell->pressKey(KEY_RIGHTALT));
    ASSERT_TRUE(processEventsUntil([&] { return tandemo->pressed.size() == 1; })) << "no press";
    // Checked before the key is let go, so a release sent at press time would show up.
    EXPECT_TRUE(tandemo->released.isEmpty()) << "released while held";
    ASSERT_TRUE(shell->releaseKey(KEY_RIGHTALT));
    ASSERT_TRUE(processEventsUntil([&] { return tandemo->released.size() == 1; })) << "no release";
    EXPECT_EQ(tandemo->pressed, QStringList{QStringLiteral("Alt_R")});
    EXPECT_EQ(tandemo->released, QStringList{QStringLiteral("Alt_R")});
    // The grabbed press and release never reached the window.
    EXPECT_EQ(printedBeforeA(*window), QStringList()) << "the window got the grabbed key too";

    // Given back: the window gets the key, Tandemo hears nothing.
    tandemo->extension->UngrabKey(QStringLiteral("Alt_R")).waitForFinished();
    tap(KEY_RIGHTALT);
    // "modifier:Alt" is how the probe prints an Alt key that reached it.
    EXPECT_EQ(printedBeforeA(*window), QStringList{QStringLiteral("modifier:Alt")});
    // Still the one press from before the key was given back.
    EXPECT_EQ(tandemo->pressed.size(), 1);
    disconnect(QStringLiteral("tandemo"));
}

TEST_F(GnomeShellExtension, AGrabEndsWithTheProcessThatAskedForIt) {
    auto window = focusedKeyWindow();
    ASSERT_TRUE(window);
    {
        auto tandemo = connect(QStringLiteral("tandemo"), true);
        auto grab = tandemo->extension->GrabKey(QStringLiteral("Alt_R"));
        grab.waitForFinished();
        ASSERT_TRUE(grab.isValid());
    }
    disconnect(QStringLiteral("tandemo"));
    // A new owner of the same name does not inherit the earlier grab: the window gets the key and
    // this caller hears nothing.
    auto next = connect(QStringLiteral("tandemo-relaunched"), true);
    tap(KEY_RIGHTALT);
    EXPECT_EQ(printedBeforeA(*window), QStringList{QStringLiteral("modifier:Alt")});
    EXPECT_TRUE(next->pressed.isEmpty());
    disconnect(QStringLiteral("tandemo-relaunched"));
}

TEST_F(GnomeShellExtension, ItsSignalsGoToTandemoAlone) {
    auto window = focusedKeyWindow();
    ASSERT_TRUE(window);
    auto tandemo = connect(QStringLiteral("tandemo"), true);
    auto stranger = connect(QStringLiteral("stranger"), false);
    tandemo->extension->GrabKey(QStringLiteral("Alt_R")).waitForFinished();
    tap(KEY_RIGHTALT);
    ASSERT_TRUE(processEventsUntil([&] { return tandemo->pressed.size() == 1; }));
    // The stranger's connection has had every message sent until now.
    stranger->bus.interface()->isServiceRegistered(service).value();
    // The stranger's handler would have run by now had the signal reached it.
    EXPECT_TRUE(stranger->pressed.isEmpty());
    tandemo->extension->UngrabKey(QStringLiteral("Alt_R")).waitForFinished();
    disconnect(QStringLiteral("tandemo"));
    disconnect(QStringLiteral("stranger"));
}

TEST_F(GnomeShellExtension, TakesEscapeOnlyWhileTandemoWantsIt) {
    auto window = focusedKeyWindow();
    ASSERT_TRUE(window);
    auto tandemo = connect(QStringLiteral("tandemo"), true);
    tandemo->extension->GrabEscape(true).waitForFinished();
    tap(KEY_ESC);
    // Escape is counted by the extension's own signal.
    ASSERT_TRUE(processEventsUntil([&] { return tandemo->escapes == 1; }));
    EXPECT_EQ(printedBeforeA(*window), QStringList()) << "the window got the grabbed Escape too";
    // With false, Escape goes back to the window, as the next check shows.
    tandemo->extension->GrabEscape(false).waitForFinished();
    tap(KEY_ESC);
    EXPECT_EQ(printedBeforeA(*window), QStringList{QStringLiteral("keys:Esc")});
    EXPECT_EQ(tandemo->escapes, 1);
    disconnect(QStringLiteral("tandemo"));
}

TEST_F(GnomeShellExtension, TurningItOffGivesEveryKeyBack) {
    auto window = focusedKeyWindow();
    ASSERT_TRUE(window);
    auto tandemo = connect(QStringLiteral("tandemo"), true);
    tandemo->extension->GrabKey(QStringLiteral("Alt_R")).waitForFinished();
    tandemo->extension->GrabEscape(true).waitForFinished();
    // The extension is turned off while both grabs are still held.
    ASSERT_TRUE(shell->setTandemoExtensionEnabled(false));
    tap(KEY_RIGHTALT);
    tap(KEY_ESC);
    // Both keys reach the window, in the order they were typed.
    EXPECT_EQ(printedBeforeA(*window), (QStringList{QStringLiteral("modifier:Alt"), QStringLiteral("keys:Esc")}));
    disconnect(QStringLiteral("tandemo"));
}

} // namespace
} // namespace tandemo
