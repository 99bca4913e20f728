#include "BulkTransport.h"

#include <QCoreApplication>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPromise>
#include <QThread>

#include <QCoroFuture>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tandemo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One request on its way: the easy handle and everything it points into.
struct Transfer {
    Transfer() = default;
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy = curl_easy_init();
    quint64 id = 0;
    curl_slist* headers = nullptr;
    // Read in place by libcurl while the request goes out.
    QByteArray body;
    QByteArray received;
    QString host;
    char error[CURL_ERROR_SIZE] = {};
    // Zero or less: no limit, as for Qt Network's transfer timeout.
    Duration idleLimit{};
    // Bytes moved either way so far, and when that count last changed.
    curl_off_t moved = -1;
    SteadyClock::time_point lastMoved;
    QPromise<ServiceAnswer> answer;
};

size_t keepReceived(char* data, size_t size, size_t count, void* transfer) {
    static_cast<Transfer*>(transfer)->received.append(data, qsizetype(size * count));
    return size * count;
}

// A header line goes out as it is given: a value that could end it early, and
// so add headers of its own, is refused.
bool isSafeHeaderValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// The proxy Qt Network would take for `url` from `network`: the manager's own
// factory or proxy, else the application's choice, which by default is the
// system's (the environment's proxy variables, loopback excepted).
QNetworkProxy proxyFor(const QNetworkAccessManager& network, const QUrl& url) {
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory* factory = network.proxyFactory())
        proxies = factory->queryProxy(query);
    else if (network.proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {network.proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    return proxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy));
}

void useProxy(CURL* easy, const QNetworkProxy& proxy) {
    QString scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = QStringLiteral("http");
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability) ? QStringLiteral("socks5h")
                                                                                        : QStringLiteral("socks5");
        break;
    default:
        // No proxy: libcurl must not pick one from the environment by rules of its own.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    QUrl address;
    address.setScheme(scheme);
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    curl_easy_setopt(easy, CURLOPT_PROXY, address.toEncoded().constData());
    if (!proxy.user().isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password().toUtf8().constData());
    }
}

QString curlMessage(CURLcode code, const Transfer& transfer) {
    return QString::fromUtf8(transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code));
}

// The failure in the words Qt Network uses for the same failure, so that the
// user reads the same whichever transport carried the request.
QString describeFailure(CURLcode code, const Transfer& transfer) {
    long systemError = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &systemError);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QCoreApplication::translate("QHttp", "Host %1 not found").arg(transfer.host);
    case CURLE_COULDNT_CONNECT:
        if (systemError == ECONNREFUSED) return QCoreApplication::translate("QHttp", "Connection refused");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return timedOutDetail();
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return QCoreApplication::translate("QHttp", "Connection closed");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QCoreApplication::translate("QHttp", "SSL handshake failed") + QStringLiteral(": ") +
               curlMessage(code, transfer);
    default:
        break;
    }
    return curlMessage(code, transfer);
}

ServiceAnswer answerOf(CURLcode result, Transfer& transfer) {
    if (result != CURLE_OK) return transportFailure(describeFailure(result, transfer));
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) return noResponse();
    return answerWithStatus(int(status), std::exchange(transfer.received, {}));
}

} // namespace

// The requests in flight and the worker's loop over them. Requests arrive
// and are cancelled from the main thread; everything else happens on the worker.
struct BulkTransport::Transfers {
    Transfers() {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
    }
    ~Transfers() {
        for (auto& transfer : arriving) {
            const quint64 id = transfer->id;
            active.emplace(id, std::move(transfer));
        }
        while (!active.empty()) finish(active.begin()->first, noResponse());
        curl_multi_cleanup(multi);
    }
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    quint64 submit(std::unique_ptr<Transfer> transfer) {
        const std::lock_guard lock(mutex);
        const quint64 id = transfer->id = ++lastId;
        arriving.push_back(std::move(transfer));
        curl_multi_wakeup(multi);
        return id;
    }

    void cancel(quint64 id) {
        const std::lock_guard lock(mutex);
        cancelled.push_back(id);
        curl_multi_wakeup(multi);
    }

    void stop() {
        const std::lock_guard lock(mutex);
        stopping = true;
        curl_multi_wakeup(multi);
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> newcomers;
            std::vector<quint64> dropped;
            bool stopNow = false;
            {
                const std::lock_guard lock(mutex);
                newcomers.swap(arriving);
                dropped.swap(cancelled);
                stopNow = stopping;
            }
            for (auto& transfer : newcomers) {
                transfer->lastMoved = SteadyClock::now();
                curl_multi_add_handle(multi, transfer->easy);
                const quint64 id = transfer->id;
                active.emplace(id, std::move(transfer));
            }
            for (const quint64 id : dropped) finish(id, noResponse());
            if (stopNow) {
                while (!active.empty()) finish(active.begin()->first, noResponse());
                return;
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* done = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
                finish(done->id, answerOf(message->data.result, *done));
            }
            curl_multi_poll(multi, nullptr, 0, endStalled(), nullptr);
        }
    }

    // Ends the transfers that moved no byte for their idle limit (the
    // transport's own timer, like Qt Network's transfer timeout, on the
    // monotonic clock); answers how long the loop may sleep before the next
    // one would stall.
    int endStalled() {
        int wait = std::numeric_limits<int>::max();
        const auto now = SteadyClock::now();
        std::vector<quint64> stalled;
        for (auto& [id, transfer] : active) {
            curl_off_t sent = 0;
            curl_off_t got = 0;
            long headers = 0;
            curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_DOWNLOAD_T, &got);
            curl_easy_getinfo(transfer->easy, CURLINFO_HEADER_SIZE, &headers);
            if (const curl_off_t moved = sent + got + headers; moved != transfer->moved) {
                transfer->moved = moved;
                transfer->lastMoved = now;
            }
            if (transfer->idleLimit <= Duration::zero()) continue;
            const auto left = transfer->idleLimit - (now - transfer->lastMoved);
            if (left <= Duration::zero())
                stalled.push_back(id);
            else
                wait = std::min(wait, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        for (const quint64 id : stalled) finish(id, transportFailure(timedOutDetail()));
        return wait;
    }

    void finish(quint64 id, ServiceAnswer answer) {
        const auto found = active.find(id);
        // Answered already: a cancellation can cross the answer.
        if (found == active.end()) return;
        curl_multi_remove_handle(multi, found->second->easy);
        found->second->answer.addResult(std::move(answer));
        found->second->answer.finish();
        active.erase(found);
    }

    CURLM* multi = nullptr;
    std::mutex mutex;
    // Guarded by the mutex.
    std::vector<std::unique_ptr<Transfer>> arriving;
    std::vector<quint64> cancelled;
    bool stopping = false;
    quint64 lastId = 0;
    // The worker's own.
    std::map<quint64, std::unique_ptr<Transfer>> active;
};

BulkTransport::BulkTransport() : m_transfers(std::make_shared<Transfers>()) {}

BulkTransport::~BulkTransport() {
    if (!m_worker) return;
    m_transfers->stop();
    m_worker->wait();
}

QCoro::Task<ServiceAnswer> BulkTransport::exchange(QNetworkAccessManager& network, QUrl baseURL, QString userAgent,
                                                   ServiceRequest request, Duration idleLimit) {
    const QUrl url = endpointURL(baseURL, request.path, request.query);
    QList<QByteArray> headers{"Cookie: session=" + request.cookie.toUtf8(), "User-Agent: " + userAgent.toUtf8(),
                              // None: libcurl's own type for a body stays out too.
                              request.contentType.isEmpty() ? QByteArray("Content-Type:")
                                                            : "Content-Type: " + request.contentType,
                              // No waiting for "100 Continue" before each body, which Qt Network does not do either.
                              "Expect:"};
    for (const QByteArray& header : headers)
        if (!isSafeHeaderValue(header)) co_return transportFailure(QStringLiteral("Invalid header value"));

    auto transfer = std::make_unique<Transfer>();
    CURL* easy = transfer->easy;
    for (const QByteArray& header : headers)
        transfer->headers = curl_slist_append(transfer->headers, header.constData());
    transfer->body = request.body;
    transfer->host = url.host();
    transfer->idleLimit = idleLimit;
    curl_easy_setopt(easy, CURLOPT_URL, url.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepReceived);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Signals belong to the application, not to a worker thread's time-outs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    useProxy(easy, proxyFor(network, url));

    QFuture<ServiceAnswer> answer = transfer->answer.future();
    transfer->answer.start();
    if (!m_worker) {
        m_worker.reset(QThread::create([transfers = m_transfers] { transfers->run(); }));
        m_worker->setObjectName(QStringLiteral("Tandemo.upload"));
        m_worker->start();
    }
    const quint64 id = m_transfers->submit(std::move(transfer));
    // The manager going away ends the request, as it ends its own replies.
    const std::weak_ptr<Transfers> transfers = m_transfers;
    const QMetaObject::Connection cancelling = QObject::connect(&network, &QObject::destroyed, [transfers, id] {
        if (const auto alive = transfers.lock()) alive->cancel(id);
    });
    ServiceAnswer result = co_await answer;
    QObject::disconnect(cancelling);
    co_return result;
}

} // namespace tandemo
