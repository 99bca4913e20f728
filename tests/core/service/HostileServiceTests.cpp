// Pending meetings delivered through a service that misbehaves at random: it
// answers 5xx, drops the connection in the middle of a chunk, answers 409 with
// a wrong offset, stalls past the time limit, restarts itself and lets the
// session expire. Attempt after attempt, as the application's retries would
// make them, every meeting ends delivered exactly once, byte for byte (the
// service checks the fingerprint at completion), or still pending with its
// error; none is lost.
//
// The short form (make test) delivers 6 meetings; TANDEMO_SOAK=1 (make soak)
// delivers 50. Both print a "campaign figures:" line; TANDEMO_CAMPAIGN_SEED
// repeats a run's random choices.
#include "ServiceClientSupport.h"

#include "core/service/MeetingUploader.h"
#include "fakes/FakePaths.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"

#include <QCoroTask>
#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

using namespace tandemo;
using namespace tandemo::testing;
using namespace std::chrono_literals;

namespace {

QJsonObject answer(int status, const QJsonValue& body = QJsonValue::Undefined) {
    QJsonObject scripted{{"status", status}};
    if (!body.isUndefined()) scripted.insert("body", body);
    return scripted;
}

const QJsonObject passThrough{{"delayMs", 1}};

enum class Trouble { none, serverError, dropMidChunk, wrongOffset, stall, openRefused, completeFails, restart,
                     sessionExpires, count };

const char* nameOf(Trouble trouble) {
    switch (trouble) {
    case Trouble::none: return "none";
    case Trouble::serverError: return "5xx";
    case Trouble::dropMidChunk: return "drop";
    case Trouble::wrongOffset: return "409";
    case Trouble::stall: return "stall";
    case Trouble::openRefused: return "open-5xx";
    case Trouble::completeFails: return "complete-5xx";
    case Trouble::restart: return "restart";
    case Trouble::sessionExpires: return "session";
    case Trouble::count: break;
    }
    return "";
}

class HostileService : public ServiceClientTest {
protected:
    // The chunks before the trouble go through: it hits at chunk `at`.
    QJsonArray troubleAt(int at, const QJsonObject& trouble) {
        QJsonArray answers;
        for (int i = 0; i < at; ++i) answers.append(passThrough);
        answers.append(trouble);
        return answers;
    }

    fakes::FakePaths paths;
    fakes::VirtualClock clock;
};

TEST_F(HostileService, EveryMeetingIsDeliveredOnceOrKeptWithItsError) {
    const bool soak = qEnvironmentVariableIntValue("TANDEMO_SOAK") == 1;
    const int meetings = soak ? 50 : 6;
    const int mostAttempts = 12; // the application keeps retrying; the campaign stops here
    const quint32 seed = campaignSeed();
    QRandomGenerator random(seed);
    std::printf("hostile-service: %d meetings, seed %u\n", meetings, seed);

    std::vector<PendingMeeting> pending;
    std::map<QUuid, QByteArray> recordings;
    for (int i = 0; i < meetings; ++i) {
        PendingMeeting meeting{QUuid::createUuid(), QStringLiteral("Meeting %1").arg(i),
                               QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()).addSecs(i * 3600), 60.0,
                               std::nullopt};
        meeting.save(paths);
        const QByteArray recording = randomBytes(300'000 + random.bounded(900'000));
        writeFile(meeting.audioFile(paths), recording);
        recordings[meeting.id] = recording;
        pending.push_back(meeting);
    }
    const QString jobs = QDir(service->dataDirectory()).filePath(QStringLiteral("meetings"));
    const qsizetype jobsBefore = QDir(jobs).entryList({"*.m4a"}, QDir::Files).size();

    QString session = service->signIn(QStringLiteral("hostile@example.org"));
    std::map<QUuid, QString> delivered; // meeting → job
    std::map<QUuid, MeetingUploadError> lastErrors; // of the meetings not delivered yet
    std::map<QString, int> troubles;
    int attempts = 0;
    int requestsMost = 0;
    const auto attempt = [&](const PendingMeeting& meeting, const char* trouble) {
        MeetingUploader uploader(network, preferences, appInfo, paths, clock, 3s);
        const MeetingUploadOutcome outcome = QCoro::waitFor(uploader.upload(session, meeting, [](double) {}));
        clock.runDue();
        ++attempts;
        requestsMost = std::max(requestsMost, int(requests().size()));

        if (const auto* uploaded = std::get_if<UploadedMeeting>(&outcome)) {
            delivered[meeting.id] = uploaded->jobId;
            lastErrors.erase(meeting.id);
        } else if (const auto* error = std::get_if<MeetingUploadError>(&outcome)) {
            EXPECT_TRUE(error->kind != MeetingUploadError::Kind::server || error->retryable)
                << "after " << trouble << ": given up for good: " << error->message.toStdString();
            lastErrors.insert_or_assign(meeting.id, *error);
            // The user signs in again when asked.
            if (error->kind == MeetingUploadError::Kind::signedOut) session = service->signIn();
        }
        // The recording stays where it was until delivery removes it.
        EXPECT_EQ(readFile(meeting.audioFile(paths)), recordings[meeting.id]);
    };

    for (int round = 0; round < mostAttempts && delivered.size() < pending.size(); ++round) {
        for (const PendingMeeting& meeting : pending) {
            if (delivered.contains(meeting.id)) continue;
            service->control("POST", "/_test/reset");
            const Trouble trouble = Trouble(random.bounded(int(Trouble::count)));
            ++troubles[nameOf(trouble)];
            const int chunk = int(random.bounded(3));
            switch (trouble) {
            case Trouble::none: break;
            case Trouble::serverError:
                script("PUT", "/api/uploads/*/chunk",
                       troubleAt(chunk, answer(random.bounded(2) ? 500 : 503, QJsonObject{{"error", "Try later"}})));
                break;
            case Trouble::dropMidChunk:
                script("PUT", "/api/uploads/*/chunk", troubleAt(chunk, QJsonObject{{"drop", true}}));
                break;
            case Trouble::wrongOffset:
                script("PUT", "/api/uploads/*/chunk",
                       troubleAt(chunk, answer(409, QJsonObject{{"error", "offset_mismatch"},
                                                               {"received", qint64(random.bounded(2'000'000))}})));
                break;
            case Trouble::stall:
                script("PUT", "/api/uploads/*/chunk", troubleAt(chunk, QJsonObject{{"delayMs", 4000}}));
                break;
            case Trouble::openRefused:
                script("POST", "/api/uploads", {answer(502, QString("Bad gateway"))});
                break;
            case Trouble::completeFails:
                script("POST", "/api/uploads/*/complete", {answer(500)});
                break;
            case Trouble::restart: service->restart(); break;
            case Trouble::sessionExpires:
                service->request("POST", "/signout", {}, {}, session);
                break;
            case Trouble::count: break;
            }
            attempt(meeting, nameOf(trouble));
        }
    }

    // Most attempts meet trouble, so a meeting may stay pending through every
    // round by plain chance: then with the error of its last attempt (one
    // worth retrying, as checked above), and not stuck: once the service
    // behaves, the next attempt delivers it.
    const std::size_t pendingAfterTrouble = pending.size() - delivered.size();
    EXPECT_EQ(lastErrors.size(), pendingAfterTrouble) << "a meeting neither delivered nor kept with its error";
    service->control("POST", "/_test/reset");
    for (const PendingMeeting& meeting : pending)
        if (!delivered.contains(meeting.id)) attempt(meeting, "none (the service behaves again)");

    // Each delivered meeting is one job on the service, holding its bytes.
    const qsizetype jobsAdded = QDir(jobs).entryList({"*.m4a"}, QDir::Files).size() - jobsBefore;
    EXPECT_EQ(jobsAdded, qsizetype(delivered.size())) << "a meeting delivered twice, or a job without its meeting";
    int intact = 0;
    for (const auto& [id, job] : delivered) {
        const QByteArray held = readFile(QDir(jobs).filePath(job + QStringLiteral(".m4a")));
        EXPECT_EQ(held, recordings[id]) << "job " << job.toStdString() << " does not hold its recording";
        if (held == recordings[id]) ++intact;
    }
    EXPECT_EQ(delivered.size(), pending.size()) << "still pending once the service behaves again";

    QString spread;
    for (const auto& [name, count] : troubles) spread += QStringLiteral(" %1=%2").arg(name).arg(count);
    std::printf("campaign figures: hostile-service meetings=%d delivered=%zu intact=%d jobs-added=%lld "
                "pending-after-trouble=%zu pending=%zu attempts=%d most-requests-per-attempt=%d troubles:%s seed=%u\n",
                meetings, delivered.size(), intact, static_cast<long long>(jobsAdded), pendingAfterTrouble,
                pending.size() - delivered.size(), attempts, requestsMost, qPrintable(spread), seed);
}

} // namespace
