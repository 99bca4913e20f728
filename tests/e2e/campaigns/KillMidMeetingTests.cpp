// The real application killed (SIGKILL) in the middle of a meeting, again and
// again: while it records, while it mixes the finished recording, while it
// sends it. Every time it is started again and must finish the job: the
// meeting reaches the service exactly once, as long as the time recorded, and
// nothing of it stays behind on disk.
//
// The short form goes through each moment once; the long form (TANDEMO_SOAK=1,
// make soak) does 100 rounds at random moments. Both forms print their figures
// on a "campaign figures:" line; TANDEMO_CAMPAIGN_SEED repeats a run's random
// choices.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "media/Probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using tandemo::testing::AccessibleElement;
using tandemo::testing::AppUnderTest;
using tandemo::testing::processEventsUntil;

enum class Moment { recording, mixing, sending };

const char* nameOf(Moment moment) {
    switch (moment) {
    case Moment::recording: return "recording";
    case Moment::mixing: return "mixing";
    case Moment::sending: return "sending";
    }
    return "";
}

// The user's side of the desktop: the tray with the application's icon and the
// status menu it opens.
class Tray {
public:
    explicit Tray(tandemo::testing::DesktopSession& desktop) : m_desktop(desktop) {
        m_host.start(QStringLiteral("trayer"),
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        m_host.waitForStarted();
    }
    ~Tray() {
        m_host.terminate();
        m_host.waitForFinished(2000);
    }

    // Opens the status menu of `app` with a click on its icon and clicks the
    // first item whose title starts with `title`. False when either was not there.
    bool choose(const AppUnderTest& app, const QString& title) {
        std::optional<QRect> icon;
        if (!processEventsUntil([&] { return (icon = m_desktop.embeddedWindow(m_host.processId(), app.pid())).has_value(); },
                                QDeadlineTimer(60000)))
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!m_desktop.click(icon->center().x(), icon->center().y())) return false;
            const std::optional<AccessibleElement> menu = m_menus.next(app.pid(), QDeadlineTimer(10000));
            if (!menu) continue;
            for (const AccessibleElement& item : menu->children()) {
                if (!item.name().startsWith(title) || !item.has(AccessibleElement::State::enabled)) continue;
                const std::optional<QRect> frame = item.frame();
                return frame && m_desktop.click(frame->center().x(), frame->center().y());
            }
            m_desktop.typeChord({XK_Escape}); // not there yet: look again
        }
        return false;
    }

private:
    tandemo::testing::DesktopSession& m_desktop;
    QProcess m_host;
    tandemo::testing::ShownPopupMenus m_menus; // before the application starts
};

// The log lines the application wrote since `from` (a size of the log text).
QString logSince(const AppUnderTest& app, qsizetype from) { return app.logText().mid(from); }

// Waits for a log line since `from` matching `pattern`; its first capture, or nothing.
std::optional<QString> waitForLogMatch(const AppUnderTest& app, qsizetype from, const QRegularExpression& pattern,
                                       int milliseconds) {
    std::optional<QString> captured;
    processEventsUntil(
        [&] {
            const QRegularExpressionMatch match = pattern.match(logSince(app, from));
            if (match.hasMatch()) captured = match.captured(1);
            return captured.has_value();
        },
        QDeadlineTimer(milliseconds));
    return captured;
}

// Waits `milliseconds`, running the event loop.
void pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    processEventsUntil([&] { return timer.elapsed() >= milliseconds; }, QDeadlineTimer(milliseconds + 1000));
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    if (!root.exists()) return files;
    for (const QFileInfo& info : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            const QStringList inner = filesUnder(info.filePath());
            files += inner.isEmpty() ? QStringList{info.filePath() + u'/'} : inner;
        } else {
            files << info.filePath();
        }
    }
    return files;
}

struct Figures {
    int rounds = 0;
    int recorded = 0;
    int recovered = 0;
    int deliveredOnce = 0;
    int duplicated = 0;
    int withinOneSecond = 0;
    double worstDurationError = 0;
    int roundsLeavingFiles = 0;
};

TEST(KillMidMeeting, EveryMeetingIsRecoveredAndDeliveredExactlyOnce) {
    const bool soak = qEnvironmentVariableIntValue("TANDEMO_SOAK") == 1;
    const int rounds = soak ? 100 : 3;
    const quint32 seed = tandemo::testing::campaignSeed();
    QRandomGenerator random(seed);
    std::printf("kill-mid-meeting: %d rounds, seed %u\n", rounds, seed);

    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    tandemo::testing::PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    // Someone speaks into the microphone and the call plays to the speakers
    // the whole time: both tracks carry sound. The players buffer little, so
    // the devices deliver sound from the moment a recording starts, as sound
    // cards do, and the length of a recording is the time it ran.
    const double playing = soak ? 3600 : 600;
    constexpr int deviceLatencyMs = 50;
    sound.startPlaying(QString::fromLatin1(tandemo::testing::PulseAudioFixture::microphoneInput),
                       sound.toneFile(playing, 440, 0.3, 1, 8000), deviceLatencyMs);
    sound.startPlaying(QString::fromLatin1(tandemo::testing::PulseAudioFixture::speakers),
                       sound.toneFile(playing, 660, 0.3, 1, 8000), deviceLatencyMs);
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    Tray tray(desktop);

    // Signed in once, inside the page, as a user does; the session outlives
    // every restart.
    AppUnderTest app(desktop, service);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog("setup: waiting for sign-in")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    ASSERT_TRUE(app.waitForLog("setup: signed in", 30000)) << app.logText().toStdString();
    // Quit from the menu between rounds, as a user does: the web engine keeps
    // the session on disk when it ends in order.
    const auto quit = [&] {
        if (!tray.choose(app, QStringLiteral("Quit Tandemo")) || !app.waitForExit(20000)) app.terminate();
    };
    quit();

    const QString meetings = app.home(QStringLiteral("data/Tandemo/Meetings"));
    const QString delivered = QDir(service.dataDirectory()).filePath(QStringLiteral("meetings"));
    Figures figures;
    // The figures so far, also when a round ends the test early.
    const auto report = qScopeGuard([&] {
        std::printf("campaign figures: kill-mid-meeting rounds=%d recorded=%d recovered=%d delivered-once=%d "
                    "duplicated=%d duration-within-1s=%d worst-duration-error=%.2fs rounds-leaving-files=%d seed=%u\n",
                    figures.rounds, figures.recorded, figures.recovered, figures.deliveredOnce, figures.duplicated,
                    figures.withinOneSecond, figures.worstDurationError, figures.roundsLeavingFiles, seed);
    });
    for (int round = 0; round < rounds; ++round) {
        const Moment moment = soak ? Moment(random.bounded(3)) : Moment(round % 3);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed while " << nameOf(moment));
        ++figures.rounds;

        const qsizetype roundStart = app.logText().size();
        const auto jobs = [&] { return int(QDir(delivered).entryList({"*.m4a"}, QDir::Files).size()); };
        const int jobsBefore = jobs();
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(tray.choose(app, QStringLiteral("Transcribe"))) << "no way to start a recording in the menu";
        const std::optional<QString> id =
            waitForLogMatch(app, roundStart, QRegularExpression(QStringLiteral("meeting: recording (\\S+) ")), 30000);
        ASSERT_TRUE(id) << logSince(app, roundStart).toStdString();
        QElapsedTimer recording;
        recording.start();
        ++figures.recorded;

        double recordedSeconds = 0;
        if (moment == Moment::recording) {
            pause(int(1000 + random.bounded(4000)));
            recordedSeconds = double(recording.elapsed()) / 1000.0;
        } else {
            pause(int(2000 + random.bounded(3000)));
            ASSERT_TRUE(tray.choose(app, QStringLiteral("Stop & Transcribe"))) << "no way to stop the recording";
            recordedSeconds = double(recording.elapsed()) / 1000.0;
            if (moment == Moment::mixing) {
                pause(int(random.bounded(400)));
            } else {
                ASSERT_TRUE(waitForLogMatch(app, roundStart, QRegularExpression(QStringLiteral("meeting: (saved) ") + *id), 30000))
                    << logSince(app, roundStart).toStdString();
                pause(int(random.bounded(300)));
            }
        }
        app.kill();

        // Started again, it finishes the job by itself: the meeting is sent
        // (maybe already before the kill) and nothing of it is left.
        const qsizetype restart = app.logText().size();
        ASSERT_TRUE(app.start());
        const QRegularExpression uploaded(QStringLiteral("meeting: uploaded ") + *id + QStringLiteral(" → (\\S+)"));
        std::optional<QString> job;
        processEventsUntil(
            [&] {
                const QRegularExpressionMatch match = uploaded.match(logSince(app, roundStart));
                if (match.hasMatch()) job = match.captured(1);
                return job && filesUnder(meetings).isEmpty();
            },
            QDeadlineTimer(90000));
        if (logSince(app, restart).contains(QStringLiteral("meeting: recovering ") + *id)) ++figures.recovered;
        EXPECT_TRUE(job) << "never delivered:\n" << logSince(app, roundStart).toStdString();
        // Give a second delivery the time to show itself before counting.
        pause(1500);
        const int added = jobs() - jobsBefore;
        EXPECT_EQ(added, 1) << "the service holds " << added << " recordings of this meeting";
        if (job && added == 1) ++figures.deliveredOnce;
        if (added > 1) ++figures.duplicated;

        if (job) {
            const auto info =
                tandemo::media::probe(QDir(delivered).filePath(*job + QStringLiteral(".m4a")).toStdString());
            ASSERT_TRUE(info.ok()) << "the delivered recording does not read";
            const double error = std::abs(info.value().durationSeconds() - recordedSeconds);
            figures.worstDurationError = std::max(figures.worstDurationError, error);
            if (error <= 1.0) ++figures.withinOneSecond;
            EXPECT_LE(error, 1.0) << "recorded " << recordedSeconds << " s, delivered " << info.value().durationSeconds() << " s";
        }

        const QStringList left = filesUnder(meetings);
        if (!left.isEmpty()) ++figures.roundsLeavingFiles;
        EXPECT_TRUE(left.isEmpty()) << "left behind: " << left.join(u' ').toStdString();
        quit();
        if (testing::Test::HasFatalFailure()) break;
    }
}

} // namespace
