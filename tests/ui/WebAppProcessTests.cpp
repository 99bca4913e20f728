// The main window's process as the application handles it, with small shell
// scripts standing in for the window's program: what the process says reaches
// the cookie mirror and the window's state, a process that dies or ends leaves
// the mirror on the database and the window hidden, a show that crosses an
// ending process is not lost, a process prepared ahead is the one that shows
// the window, and quitting never waits for ever.
#include "fakes/TestSupport.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"
#include "ui/WebAppProcess.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using testing::processEventsUntil;

const QByteArray sessionCookieLine = [] {
    QNetworkCookie cookie("session", "abc");
    cookie.setDomain(QStringLiteral("127.0.0.1"));
    return WebAppLines::line(WebAppWords::cookieAdded, {{QLatin1String("cookie"), cookieToJson(cookie)}});
}();

class WebAppProcessTest : public ::testing::Test {
protected:
    // Runs `script` as the window's program; each start is counted.
    void run(const QString& script) {
        window = std::make_unique<WebAppProcess>(
            [this, script] {
                return WebAppProcess::Program{QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QStringLiteral("echo >> \"$1\"; ") + script,
                                               QStringLiteral("window"), folder.filePath(QStringLiteral("starts"))}};
            },
            cookies);
        QObject::connect(window.get(), &WebAppProcess::visibilityChanged,
                         [this](bool visible) { visibility.push_back(visible); });
        QObject::connect(window.get(), &WebAppProcess::downloadFinished, [this] { ++downloadsFinished; });
    }

    int starts() const {
        QFile file(folder.filePath(QStringLiteral("starts")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    bool hasSession() { return !QCoro::waitFor(cookies.allCookies()).empty(); }

    QTemporaryDir folder;
    // The profile's database is empty: once no process runs, no cookie is kept.
    webengine::WebEngineCookieStore cookies{webengine::CookieDatabase{}};
    std::unique_ptr<WebAppProcess> window;
    std::vector<bool> visibility;
    int downloadsFinished = 0;
};

// Prints `line` (a JSON line) from a shell script.
QString print(const QByteArray& line) { return QStringLiteral("printf '%s\\n' '%1'; ").arg(QString::fromUtf8(line.trimmed())); }

const QString untilQuit = QStringLiteral("while read line; do case \"$line\" in *'\"quit\"'*) exit 0;; esac; done");

TEST_F(WebAppProcessTest, CookiesItReportsHoldWhileItRunsAndTheDatabaseIsTheTruthOnceItEnds) {
    run(print(sessionCookieLine) + untilQuit);
    window->showAndActivate();
    EXPECT_EQ(visibility, std::vector<bool>{true});
    ASSERT_TRUE(processEventsUntil([&] { return hasSession(); })) << "the page's sign-in reached the mirror";

    window->quit();
    EXPECT_FALSE(window->isRunning());
    EXPECT_FALSE(hasSession()) << "read again from the database the engine left";
    EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
}

TEST_F(WebAppProcessTest, AProcessThatDiesLeavesTheWindowHiddenAndComesBackAtTheNextShow) {
    run(print(WebAppLines::line(WebAppWords::downloadStarted)) + print(sessionCookieLine) +
        QStringLiteral("sleep 0.2; kill -9 $$"));
    window->showAndActivate();
    ASSERT_TRUE(processEventsUntil([&] { return !window->isRunning(); }));
    EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
    EXPECT_EQ(downloadsFinished, 1) << "a download that died with the process no longer holds anything";
    EXPECT_FALSE(hasSession());

    window->showAndActivate();
    EXPECT_TRUE(processEventsUntil([&] { return starts() == 2; }));
}

TEST_F(WebAppProcessTest, AShowThatCrossesTheEndOfAReleasedProcessStartsItAgain) {
    // At the first start the user closes the window at once; the process ends
    // as soon as it hears "release", without reading on. The second start
    // keeps the window shown.
    run(QStringLiteral("if [ \"$(wc -l < \"$1\")\" -eq 1 ]; then ") +
        print(WebAppLines::line(WebAppWords::visible, {{QLatin1String("value"), false}})) + QStringLiteral("fi; ") +
        QStringLiteral("while read line; do case \"$line\" in *'\"release\"'*) exit 0;; esac; done"));
    window->showAndActivate();
    ASSERT_TRUE(processEventsUntil([&] { return !window->isShown(); }));

    window->release();
    window->showAndActivate(); // before the process has ended
    ASSERT_TRUE(processEventsUntil([&] { return starts() == 2; }));
    EXPECT_TRUE(window->isShown());
    EXPECT_EQ(visibility, (std::vector<bool>{true, false, true})) << "no hidden window reported in between";
}

TEST_F(WebAppProcessTest, AProcessPreparedAheadShowsTheWindowWhenAsked) {
    // Writes down every word it hears.
    run(QStringLiteral("while read line; do echo \"$line\" >> \"$1.heard\"; ") +
        QStringLiteral("case \"$line\" in *'\"quit\"'*) exit 0;; esac; done"));
    const auto heard = [this] {
        QFile file(folder.filePath(QStringLiteral("starts.heard")));
        QStringList words;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    words << QJsonDocument::fromJson(line).object().value(QLatin1String("say")).toString();
        return words;
    };

    window->prepare();
    window->prepare();
    ASSERT_TRUE(processEventsUntil([&] { return heard().contains(WebAppWords::prepare); }));
    EXPECT_FALSE(window->isShown());
    EXPECT_TRUE(visibility.empty()) << "prepared, the window stays hidden";

    window->showAndActivate();
    ASSERT_TRUE(processEventsUntil([&] { return heard().contains(WebAppWords::show); }));
    EXPECT_EQ(starts(), 1) << "the prepared process shows the window";
    EXPECT_EQ(heard().count(WebAppWords::prepare), 1);
    EXPECT_EQ(visibility, std::vector<bool>{true});
}

TEST_F(WebAppProcessTest, QuittingEndsAProcessThatDoesNotListen) {
    run(QStringLiteral("trap '' TERM; while true; do sleep 1; done"));
    window->showAndActivate();
    ASSERT_TRUE(processEventsUntil([&] { return starts() == 1; }));
    window->quit(300);
    EXPECT_FALSE(window->isRunning());
}

} // namespace
} // namespace tandemo
