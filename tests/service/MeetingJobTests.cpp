// Meetings become transcripts: a delivered recording is a job that a worker
// takes from received through transcribing to done, or to failed with a
// reason on the meeting's page; the transcript is shown there and downloaded
// as text, SubRip and WebVTT. The test recogniser answers each stretch of
// sound (a tone) between pauses.
#include "ServiceTestSupport.h"

#include "core/foundation/Config.h"
#include "core/service/MeetingUploader.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tandemo;
using namespace tandemo::testing;

namespace {

// One subtitle cue: its start and end in seconds and one line of text.
struct Cue {
    double start = 0;
    double end = 0;
    QString text;
};

// The cues of a SubRip or WebVTT file.
std::vector<Cue> cuesOf(const QByteArray& file) {
    // A comma or a dot before the milliseconds lets one pattern read both SubRip and WebVTT.
    // Groups 1–4 are the start, 5–8 are the end, and 9 is the cue's first text line, which must
    // end in a newline.
    static const QRegularExpression cue(R"((\d\d):(\d\d):(\d\d)[,.](\d\d\d) --> (\d\d):(\d\d):(\d\d)[,.](\d\d\d)\n([^\n]*)\n)");
    std::vector<Cue> cues;
    // Adds hours, minutes, seconds and milliseconds from four groups starting at first;
    // 00:01:02,500 gives 60 + 2 + 0.5 = 62.5.
    auto seconds = [](const QRegularExpressionMatch& match, int first) {
        return match.captured(first).toInt() * 3600 + match.captured(first + 1).toInt() * 60 +
               match.captured(first + 2).toInt() + match.captured(first + 3).toInt() / 1000.0;
    };
    // Cues come out in file order, and anything not shaped like a cue, such as the WEBVTT header
    // or SubRip's numbers, is skipped.
    for (auto it = cue.globalMatch(QString::fromUtf8(file)); it.hasNext();) {
        const auto match = it.next();
        cues.push_back({seconds(match, 1), seconds(match, 5), match.captured(9)});
    }
    return cues;
}

void expectCues(const std::vector<Cue>& cues, const std::vector<Cue>& expected) {
    // ASSERT returns on a size mismatch, so the loop never indexes past expected.
    ASSERT_EQ(cues.size(), expected.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE("cue " + std::to_string(i + 1));
        // A 0.05 s tolerance absorbs the millisecond rounding of written times.
        EXPECT_NEAR(cues[i].start, expected[i].start, 0.05);
        EXPECT_NEAR(cues[i].end, expected[i].end, 0.05);
        EXPECT_EQ(cues[i].text, expected[i].text);
    }
}

// Three stretches of sound: the first two 1 s apart (one paragraph), the
// third after 3 s of quiet (a paragraph of its own).
const std::vector<std::pair<double, double>> threeStretches{{0.5, 2.0}, {3.0, 5.0}, {8.0, 9.0}};

void queueTexts(ServiceProcess& service, const QStringList& texts, int firstDelayMs = 0) {
    // Only the first queued text gets firstDelayMs; the others answer at once.
    for (int i = 0; i < texts.size(); ++i)
        service.control("POST", "/_test/transcripts", QJsonObject{{"text", texts[i]}, {"delayMs", i ? 0 : firstDelayMs}});
}

TEST(MeetingJobTest, AMeetingSentByTheApplicationsUploaderBecomesATranscript) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // There is one text per stretch, used in order, and the second text holds characters that HTML
    // must escape.
    queueTexts(service, {"Welcome, everyone.", "Let's look at <the> numbers & plans.", "Thanks, see you Friday."});

    // Delivered as the application delivers it.
    fakes::FakePreferences preferences;
    // The uploader finds the service only through this preference.
    preferences.setValue(PreferenceKey::baseURL, service.baseUrl().toString());
    fakes::FakeAppInfo appInfo;
    fakes::FakePaths paths;
    fakes::VirtualClock clock;
    QNetworkAccessManager network;
    PendingMeeting meeting{QUuid::createUuid(), "Design review",
                           QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc()), 10, std::nullopt};
    // The meeting and its audio file must be on disk before the upload reads them.
    meeting.save(paths);
    writeFile(meeting.audioFile(paths), meetingRecording(threeStretches, 10));
    MeetingUploader uploader(network, preferences, appInfo, paths, clock);
    // waitFor runs the coroutine to its end, and progress reports are ignored.
    const MeetingUploadOutcome outcome = QCoro::waitFor(uploader.upload(cookie, meeting, [](double) {}));
    ASSERT_TRUE(std::holds_alternative<UploadedMeeting>(outcome));
    const QString job = std::get<UploadedMeeting>(outcome).jobId;

    // Polls the meeting page until its state reads done, then returns that page.
    const QByteArray page = waitForMeeting(service, cookie, job, "done");
    EXPECT_TRUE(page.contains("<h1>Design review — ")) << "the title, without the file's extension";
    EXPECT_TRUE(page.contains("datetime=\"2025-03-14T09:26:53Z\""));
    EXPECT_TRUE(page.contains("<span>0:10</span>")) << "the length";
    // Two paragraphs, each after its time; what the recogniser said is escaped.
    EXPECT_TRUE(page.contains("<span class=\"at\">00:00</span><p><span title=\"00:00–00:02\">Welcome, everyone.</span> "
                              "<span title=\"00:03–00:05\">Let&#39;s look at &lt;the&gt; numbers &amp; plans.</span></p>"))
        << page.toStdString();
    // The stretches at 0.5–2.0 and 3.0–5.0 are 1 s apart, so they share the 00:00 paragraph. The 3
    // s of quiet before 8.0 starts a new paragraph at 00:08.
    EXPECT_TRUE(page.contains("<span class=\"at\">00:08</span><p><span title=\"00:08–00:09\">Thanks, see you Friday.</span></p>"));
    // Only a page that is still waiting carries the refresh marker.
    EXPECT_FALSE(page.contains("<main data-refresh")) << "nothing left to wait for";

    const std::vector<Cue> expected{{0.5, 2.0, "Welcome, everyone."},
                                    {3.0, 5.0, "Let's look at <the> numbers & plans."},
                                    {8.0, 9.0, "Thanks, see you Friday."}};
    const auto srt = service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie);
    EXPECT_EQ(srt.status, 200);
    EXPECT_TRUE(srt.header("Content-Type").startsWith("application/x-subrip"));
    // The exact name is percent-encoded on the wire; this test's HTTP client decodes header values.
    EXPECT_EQ(srt.header("Content-Disposition"), "attachment; filename=\"Design review ___ 14 Mar 2025 09.26.srt\"; "
                                                 "filename*=UTF-8''Design review — 14 Mar 2025 09.26.srt");
    // SubRip numbers each cue and puts a comma before the milliseconds, so 0.5 s is written
    // 00:00:00,500.
    EXPECT_TRUE(srt.body.startsWith("1\n00:00:00,5")) << srt.body.toStdString();
    expectCues(cuesOf(srt.body), expected);

    const auto vtt = service.request("GET", "/meetings/" + job + "/transcript.vtt", {}, {}, cookie);
    EXPECT_TRUE(vtt.header("Content-Type").startsWith("text/vtt"));
    EXPECT_TRUE(vtt.body.startsWith("WEBVTT\n\n00:00:00.5")) << vtt.body.toStdString();
    auto vttExpected = expected;
    // SubRip keeps the raw text, while WebVTT escapes <, > and &.
    vttExpected[1].text = "Let's look at &lt;the&gt; numbers &amp; plans."; // cue text is markup
    expectCues(cuesOf(vtt.body), vttExpected);

    const auto text = service.request("GET", "/meetings/" + job + "/transcript.txt", {}, {}, cookie);
    EXPECT_TRUE(text.header("Content-Type").startsWith("text/plain"));
    // endsWith skips whatever comes before the paragraphs. Each paragraph begins with its start
    // time in brackets, and a blank line separates them.
    EXPECT_TRUE(text.body.endsWith("\n\n[00:00] Welcome, everyone. Let's look at <the> numbers & plans.\n"
                                   "\n[00:08] Thanks, see you Friday.\n"))
        << text.body.toStdString();

    const auto home = service.request("GET", "/", {}, {}, cookie).body;
    // The home page links each meeting under its title and shows its state.
    EXPECT_TRUE(home.contains("<a href=\"/meetings/" + job.toUtf8() + "\">Design review — "));
    EXPECT_TRUE(home.contains("<span class=\"state done\">done</span>"));
}

TEST(MeetingJobTest, ARestartMidJobFinishesTheJobOnce) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // The first stretch keeps the recogniser busy until the service stops.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Never answered."}, {"delayMs", 600000}});
    const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.5}, {3.0, 4.0}}, 5));
    // Waiting for transcribing makes sure the restart interrupts a job that a worker has already
    // taken.
    const QByteArray during = waitForMeeting(service, cookie, job, "transcribing");
    EXPECT_TRUE(during.contains("<main data-refresh")) << "the page follows the job";
    EXPECT_TRUE(during.contains("<progress max=\"100\""));

    service.restart(); // the stop ends the recogniser's wait; it does not sit out the delay
    ASSERT_TRUE(service.isRunning());
    waitForMeeting(service, cookie, job, "done");
    const auto srt = service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie);
    // The queued text went to the attempt that the restart cut short, so both stretches get the
    // test recogniser's other answer. Exactly two cues show that no stretch was transcribed twice.
    expectCues(cuesOf(srt.body), {{0.5, 1.5, "This is a test transcription."}, {3.0, 4.0, "This is a test transcription."}});
}

TEST(MeetingJobTest, JobsBeyondTheQueueWaitInTheDatabaseAndEachRunsOnce) {
    // With two workers and a queue of one, two of the five jobs are held by workers and one is
    // queued; the rest wait in the database.
    ServiceProcess service(serviceOptions({"--meeting-workers", "2", "--meeting-queue", "1"}));
    const QString cookie = service.signIn();
    // Both workers are held while more jobs arrive than the queue holds.
    for (int i = 0; i < 2; ++i)
        service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Held."}, {"delayMs", 1500}});
    std::vector<QString> jobs;
    for (int i = 0; i < 5; ++i)
        jobs.push_back(uploadMeeting(service, cookie, meetingRecording({{0.5, 1.0 + 0.1 * i}}, 2), QString("Call %1").arg(i)));
    for (const QString& job : jobs) {
        waitForMeeting(service, cookie, job, "done");
        const auto cues = cuesOf(service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie).body);
        EXPECT_EQ(cues.size(), 1u) << "one stretch, transcribed once";
    }
}

TEST(MeetingJobTest, DamagedRecordingsFailWithAReasonOnTheirPage) {
    const QByteArray whole = meetingRecording(threeStretches, 10);
    QTemporaryDir folder;
    const QString normal = folder.filePath("normal.m4a");
    const QString streamable = folder.filePath("streamable.m4a");
    writeFile(normal, whole);
    QProcess remux;
    // The remux copies the audio unchanged and moves the index to the front, so a cut copy still
    // has its index.
    remux.start("ffmpeg", {"-loglevel", "error", "-y", "-i", normal, "-c", "copy", "-movflags", "+faststart", streamable});
    ASSERT_TRUE(remux.waitForFinished(30000));
    const QByteArray indexFirst = readFile(streamable);
    QByteArray garbled = indexFirst;
    // Overwrites 3000 bytes with a pattern, starting a third of the way in, and leaves the start
    // of the file untouched.
    for (qsizetype i = garbled.size() / 3; i < garbled.size() / 3 + 3000; ++i) garbled[i] = char(i * 7);

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Without an index nothing can be read. With the index first, the audio reads up to the
    // damage, so the reason names a time.
    const Case cases[] = {
        {"not audio", QByteArray(5000, 'x'), "The recording could not be read: not an audio file we can read"},
        {"cut before its index", whole.first(whole.size() / 2), "The recording could not be read: not an audio file we can read"},
        {"cut short", indexFirst.first(indexFirst.size() * 6 / 10), "The recording could not be read past 00:0"},
        {"garbled inside", garbled, "The recording could not be read past 00:0"},
    };
    ServiceProcess service;
    const QString cookie = service.signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString job = uploadMeeting(service, cookie, c.bytes, c.name);
        const QByteArray page = waitForMeeting(service, cookie, job, "failed");
        // The reason is matched as a prefix because the exact time depends on where the damage
        // falls.
        EXPECT_TRUE(page.contains(QByteArray("<p class=\"problem\" id=\"failure\">") + c.reason)) << page.toStdString();
        EXPECT_TRUE(page.contains("value=\"Transcribe again\""));
        // A failed job has no transcript, so its downloads answer 409.
        EXPECT_EQ(service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie).status, 409);
    }
    const auto home = service.request("GET", "/", {}, {}, cookie).body;
    // Each of the four cases leaves one failed meeting on the home page.
    EXPECT_EQ(home.count("<span class=\"state failed\">failed</span>"), 4);
}

TEST(MeetingJobTest, ARecogniserThatHangsIsCutOffAndTheJobCanBeTriedAgain) {
    // 1 s, and half a second more per second of audio.
    ServiceProcess service(serviceOptions({"--transcriber-timeout", "1", "--transcriber-timeout-factor", "0.5"}));
    const QString cookie = service.signIn();
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Too late."}, {"delayMs", 600000}});
    const auto started = std::chrono::steady_clock::now();
    const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 2.5}}, 3));
    const QByteArray failed = waitForMeeting(service, cookie, job, "failed");
    // The upper bound shows the ten-minute delay was cut off, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_TRUE(failed.contains("The recogniser did not answer within 2 seconds.")) << failed.toStdString();

    // The recogniser answers again: the user asks for another go.
    const auto retried = service.request("POST", "/meetings/" + job + "/retry", {}, "application/x-www-form-urlencoded", cookie);
    // The retry redirects back to the meeting's own page.
    EXPECT_EQ(retried.status, 303);
    EXPECT_EQ(retried.header("Location"), "/meetings/" + job.toUtf8());
    waitForMeeting(service, cookie, job, "done");

    // A take gets the same treatment.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Too late."}, {"delayMs", 600000}});
    // Dictation has the same time limit and reports the timeout as a transcription failure.
    const auto reply = dictate(service, cookie, "dddddddd-0000-4000-8000-000000000001", toneTake(1));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.json()["error"].toString(), "transcription_failed");
}

TEST(MeetingJobTest, ARecogniserFailureIsTriedAgainBeforeTheJobFails) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // After one busy answer, the job's next try succeeds, so reaching done shows that a retry
    // happened.
    service.control("POST", "/_test/transcripts", QJsonObject{{"outcome", "busy"}});
    const QString recovered = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.5}}, 2), "Recovered");
    waitForMeeting(service, cookie, recovered, "done");

    // The failure is queued three times, so the tries after the first meet it as well, and its
    // reason reaches the page.
    service.control("POST", "/_test/transcripts", QJsonObject{{"outcome", "failed"}, {"reason", "out of paper"}, {"count", 3}});
    const QString lost = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.8}}, 2), "Lost");
    const QByteArray page = waitForMeeting(service, cookie, lost, "failed");
    EXPECT_TRUE(page.contains("The recogniser failed (out of paper).")) << page.toStdString();
}

TEST(MeetingJobTest, AMeetingWithoutSpeechIsDoneWithAnEmptyTranscript) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // With no stretches there is nothing to recognise, yet the job still ends done.
    const QString job = uploadMeeting(service, cookie, meetingRecording({}, 3));
    const QByteArray page = waitForMeeting(service, cookie, job, "done");
    EXPECT_TRUE(page.contains("No speech was heard in this recording."));
    // An empty transcript downloads as an empty SubRip body.
    EXPECT_EQ(service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie).body, "");
}

} // namespace
