// The service under load: 100 dictations and 10 meeting uploads at once. Every
// dictation is transcribed or answered `busy` (429) beyond the concurrency
// limit, never anything else; every upload completes; the service's memory
// stays bounded. Prints the figures (latencies p50/p99, peak memory) on a
// "campaign figures:" line; TANDEMO_SOAK=1 (make soak) repeats the load 10 times.
#include "ServiceTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <map>
#include <thread>

using namespace tandemo::testing;

namespace {

// Each round runs a hundred dictations and ten uploads while the service is allowed at most eight
// dictations at once, so many dictations must meet the limit.
constexpr int dictations = 100;
constexpr int uploads = 10;
constexpr int concurrentDictations = 8;

// The service's peak resident memory so far, in MiB (VmHWM).
double peakMemoryMiB(qint64 pid) {
    // Reads the "VmHWM:" line, e.g. "VmHWM:   51200 kB"; its first number is in kB, and 51200 /
    // 1024 gives 50 MiB. An unreadable file or a missing line gives 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Sorts its own copy and takes the element at floor(fraction × count), capped at the last; with
// 100 values, 0.5 picks index 50 and 0.99 picks index 99, the largest.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// status stays 0 when a request never reached its final step, and error then holds the reason.
struct Timed {
    int status = 0;
    double milliseconds = 0;
    QString error;
};

// A connection to 127.0.0.1:`port` begun without waiting; -1 when no socket.
int connectWithoutWaiting(int port) {
    // The socket is non-blocking, so connect returns at once with EINPROGRESS while the handshake
    // runs; any other error closes the socket and gives -1.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whether the connection's handshake has completed.
bool connected(int socket) {
    // With a zero timeout this only checks and never waits. A socket also becomes writable when
    // its connect failed, so SO_ERROR must be 0 as well.
    pollfd writable{socket, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    return ::poll(&writable, 1, 0) == 1 && ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Everything the peer sends until it closes (blocking).
QByteArray readToEnd(int socket) {
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    // The socket was switched back to blocking just above, so each read waits for data; the loop
    // ends at end of stream (0) or on an error (-1).
    QByteArray received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(socket, buffer, sizeof buffer)) > 0;) received.append(buffer, qsizetype(got));
    return received;
}

// A burst of clients arriving while every worker is busy (here: the whole
// service stopped for a moment) waits in the listening queue and is served
// once the service gets to it; none of them is turned away unanswered.
TEST(ServiceLoad, ABurstOfConnectionsWhileTheServiceIsBusyIsServedInFull) {
    // 128 connections are opened while the service process is stopped.
    constexpr int burst = 128;
    ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    // SIGSTOP freezes the whole service. The guard sends SIGCONT if an assertion returns early, so
    // the process is not left stopped.
    ASSERT_EQ(::kill(pid_t(service.processId()), SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(pid_t(service.processId()), SIGCONT); });

    std::vector<int> sockets;
    // Closes every socket at scope end, after the answers have been read.
    const auto closeAll = qScopeGuard([&] {
        for (int socket : sockets) ::close(socket);
    });
    for (int i = 0; i < burst; ++i) sockets.push_back(connectWithoutWaiting(service.baseUrl().port()));
    ASSERT_EQ(std::count(sockets.begin(), sockets.end(), -1), 0);
    // The kernel completes the handshakes that fit in the listening queue at
    // once; those it drops for a full queue cannot complete while the service
    // is stopped.
    const auto taken = [&] {
        std::vector<int> done;
        std::copy_if(sockets.begin(), sockets.end(), std::back_inserter(done), connected);
        return done;
    };
    // Polls every 10 ms for up to 5 s until all handshakes complete; taken() re-checks every
    // socket on each call.
    QDeadlineTimer deadline(5000);
    while (taken().size() < sockets.size() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<int> queued = taken();
    EXPECT_EQ(queued.size(), size_t(burst)) << "connections queued while the service was busy";

    const QByteArray request = "GET /help HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // The requests are written while the service is still stopped; the kernel holds them in the
    // socket buffers until it resumes.
    for (int socket : queued) EXPECT_EQ(::write(socket, request.constData(), size_t(request.size())), request.size());
    // Dismissed before the explicit SIGCONT, so the guard sends no second one at scope end.
    resume.dismiss();
    ::kill(pid_t(service.processId()), SIGCONT);
    // Each read blocks until the service answers and closes the connection, as the request's
    // Connection: close asks.
    const auto answered = std::count_if(queued.begin(), queued.end(),
                                        [](int socket) { return readToEnd(socket).startsWith("HTTP/1.1 200"); });
    EXPECT_EQ(answered, burst);
}

TEST(ServiceLoad, ManyDictationsAndUploadsAtOnceGetAnswersOrBusyOnly) {
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only the
    // exact value 1 gives ten rounds.
    const int rounds = qEnvironmentVariableIntValue("TANDEMO_SOAK") == 1 ? 10 : 1;
    ServiceProcess service(serviceOptions({"--max-concurrent-dictations", QString::number(concurrentDictations)}));
    ASSERT_TRUE(service.isRunning());
    const QString cookie = service.signIn(QStringLiteral("load@example.org"));
    const QByteArray take = toneTake(2.0);
    ASSERT_FALSE(take.isEmpty());

    std::map<int, int> dictationStatuses;
    std::vector<double> dictationTimes;
    std::vector<double> uploadTimes;
    int uploadsDone = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each transcription takes a while, so the requests overlap for real.
        service.control("POST", "/_test/transcripts",
                        QJsonObject{{"text", "Hello."}, {"delayMs", 100}, {"count", dictations}});
        // Each upload is the take, then 16 random UUID bytes, then 3 MiB filled with the byte i.
        // No two share a fingerprint, and each is sent as four chunks of at most 1 MiB.
        std::vector<QByteArray> recordings;
        for (int i = 0; i < uploads; ++i) {
            QByteArray bytes = take;
            bytes.append(QUuid::createUuid().toRfc4122()); // no two alike: none is a duplicate
            bytes.append(QByteArray(3 * 1024 * 1024, char(i)));
            recordings.push_back(bytes);
        }

        std::vector<Timed> dictated(dictations);
        std::vector<Timed> uploaded(uploads);
        // One thread runs per request, 110 in all. Each writes only its own slot in dictated or
        // uploaded, and the results are read only after every thread is joined.
        std::vector<std::thread> clients;
        for (int i = 0; i < dictations; ++i) {
            clients.emplace_back([&, i] {
                const auto start = std::chrono::steady_clock::now();
                const auto reply = dictate(service, cookie, QUuid::createUuid().toString(QUuid::WithoutBraces), take);
                dictated[i].status = reply.status;
                dictated[i].error = reply.failure;
                dictated[i].milliseconds =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            });
        }
        for (int i = 0; i < uploads; ++i) {
            clients.emplace_back([&, i] {
                const auto start = std::chrono::steady_clock::now();
                const QByteArray& bytes = recordings[size_t(i)];
                const auto open =
                    postJson(service, "/api/uploads", openBody(bytes, QStringLiteral("Load %1").arg(i)), cookie);
                const QString id = open.json()["id"].toString();
                // An upload that fails at any step records why and stops; its status then stays 0
                // and its time is not recorded.
                if (open.status != 201 || id.isEmpty()) {
                    uploaded[i].error = QStringLiteral("open answered %1 %2").arg(open.status).arg(open.failure);
                    return;
                }
                constexpr qint64 chunk = 1024 * 1024;
                // Chunks start at offsets 0, 1, 2 and 3 MiB; the last one holds only the take and
                // UUID bytes, because bytes.mid stops at the end.
                for (qint64 offset = 0; offset < bytes.size(); offset += chunk) {
                    const auto put = putChunk(service, cookie, id, offset, bytes.mid(offset, chunk));
                    if (put.status != 200) {
                        uploaded[i].error =
                            QStringLiteral("chunk at %1 answered %2 %3").arg(offset).arg(put.status).arg(put.failure);
                        return;
                    }
                }
                // Completion states the total size in bytes, which the service can compare with
                // what it received.
                const auto complete =
                    postJson(service, "/api/uploads/" + id + "/complete", {{"size", bytes.size()}}, cookie);
                uploaded[i].status = complete.status;
                if (complete.status != 200)
                    uploaded[i].error =
                        QStringLiteral("complete answered %1 %2").arg(complete.status).arg(complete.failure);
                uploaded[i].milliseconds =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            });
        }
        for (std::thread& client : clients) client.join();

        for (const Timed& one : dictated) {
            ++dictationStatuses[one.status];
            dictationTimes.push_back(one.milliseconds);
            // Only 200 or 429 are accepted; a status of 0 here means no HTTP answer came, and
            // error says why.
            EXPECT_TRUE(one.status == 200 || one.status == 429)
                << "a dictation answered " << one.status << " " << one.error.toStdString() << " after "
                << one.milliseconds << " ms";
        }
        for (const Timed& one : uploaded) {
            EXPECT_TRUE(one.error.isEmpty()) << one.error.toStdString();
            if (one.error.isEmpty()) {
                ++uploadsDone;
                uploadTimes.push_back(one.milliseconds);
            }
        }
        // Sent after each round, so every round starts from the same test state.
        service.control("POST", "/_test/reset");
    }

    // Across all rounds, at least eight dictations per round must succeed.
    EXPECT_GE(dictationStatuses[200], concurrentDictations * rounds) << "at least as many as may run at once";
    // VmHWM is a high-water mark, so one reading after all rounds covers the peak of every round.
    const double peak = peakMemoryMiB(service.processId());
    EXPECT_LT(peak, 1024.0) << "the service's memory grew past 1 GiB";
    QString statuses;
    // std::map yields the statuses in ascending order, e.g. " 200=40 429=60".
    for (const auto& [status, count] : dictationStatuses) statuses += QStringLiteral(" %1=%2").arg(status).arg(count);
    std::printf("campaign figures: service-load rounds=%d dictations=%d statuses:%s dictation-p50=%.0fms "
                "dictation-p99=%.0fms uploads=%d completed=%d upload-p50=%.0fms upload-p99=%.0fms "
                "service-peak-rss=%.0fMiB limit=%d\n",
                rounds, dictations * rounds, qPrintable(statuses), percentile(dictationTimes, 0.5),
                percentile(dictationTimes, 0.99), uploads * rounds, uploadsDone, percentile(uploadTimes, 0.5),
                percentile(uploadTimes, 0.99), peak, concurrentDictations);
}

} // namespace
