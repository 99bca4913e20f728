#pragma once

#include "core/service/ServiceRequest.h"

#include <QCoroTask>

#include <memory>

class QNetworkAccessManager;
class QThread;

namespace tandemo {

// Sends requests with large bodies (the meeting's chunks) to the service with
// libcurl, on a worker thread of its own. Qt Network's HTTP thread fetches a
// request body from the sending thread 16 KiB at a time, one round trip
// between the threads each, which costs a chunk hundreds of them; here the
// body goes from memory to the socket in large writes and no other thread is
// involved.
//
// What goes out and what comes back is what `exchange` sends and reads: the
// same envelope (URL, "Cookie", "User-Agent", "Content-Type"; no cookie jar,
// no redirects followed), TLS certificates verified, the proxy Qt Network would
// choose for the URL, the same idle limit, and the same answers, worded as Qt
// Network words its failures. A request also ends, with no response, when
// `network` is destroyed, as `exchange`'s does.
class BulkTransport {
public:
    BulkTransport();
    // Requests still in flight end with no response.
    ~BulkTransport();
    BulkTransport(const BulkTransport&) = delete;
    BulkTransport& operator=(const BulkTransport&) = delete;

    // Sends `request` (http or https only) and waits for the answer; called
    // and resumed on the main thread. The body must stay valid until the
    // answer arrives; it is read in place, never copied whole.
    QCoro::Task<ServiceAnswer> exchange(QNetworkAccessManager& network, QUrl baseURL, QString userAgent,
                                        ServiceRequest request, Duration idleLimit);

private:
    struct Transfers;

    // Shared with the worker and with the cancellations waiting on managers,
    // which may outlive this object.
    std::shared_ptr<Transfers> m_transfers;
    // Started with the first request.
    std::unique_ptr<QThread> m_worker;
};

} // namespace tandemo
