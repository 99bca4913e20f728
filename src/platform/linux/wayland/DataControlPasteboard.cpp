/*
 * Implements the clipboard over wlr-data-control. Device holds the protocol objects and the state
 * its listener callbacks fill in. DataControlPasteboard's writes only change the content being
 * built (written) and mark a publish as pending. That publish runs through settle() on the next
 * changeCount() or snapshot(), or from a zero-delay timer, and replaces this application's source
 * with a new one that offers every type of written. The compositor's events move an announced
 * offer's types into the current selection and count changes; send answers requests for this
 * application's own source and counts them.
 */
#include "DataControlPasteboard.h"

#include "WaylandConnection.h"
#include "platform/linux/clipboard/ClipboardContent.h"
#include "log/Log.h"

#include <QTimer>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tandemo::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// Gives poll() the time left in whole milliseconds; 0 once the deadline has passed, so poll then
// only checks and returns at once.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Writes all of `data` to `fd` unless the reader stops reading for a second
// or goes away; a reader that left must not end this process with SIGPIPE.
void writeAll(int fd, const QByteArray& data) {
    // SIGPIPE is blocked on this thread while writing, so a reader that left makes write fail with
    // EPIPE instead of ending the process.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    qsizetype written = 0;
    bool brokenPipe = false;
    // write may take only part of the data; each pass goes on from where the last one stopped.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full pipe is waited on until the one-second deadline; a timeout or poll error falls
        // through and ends the write.
        if (n < 0 && errno == EAGAIN) {
            pollfd waiting{fd, POLLOUT, 0};
            if (::poll(&waiting, 1, millisecondsLeft(deadline)) > 0) continue;
        }
        // n == 0 or any other error also ends the write; only EPIPE means a SIGPIPE was raised and
        // is now pending.
        brokenPipe = n < 0 && errno == EPIPE;
        break;
    }
    // The SIGPIPE raised while it was blocked is still pending; taking it with a zero timeout
    // keeps it from being delivered once the old mask returns.
    if (brokenPipe) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Reads `fd` to its end; nothing when that does not come before `deadline`.
std::optional<QByteArray> readAll(int fd, Clock::time_point deadline) {
    QByteArray data;
    char buffer[16384];
    while (true) {
        pollfd waiting{fd, POLLIN, 0};
        // The deadline is shared: read() passes one deadline for all types, so a slow type leaves
        // less time for the next.
        const int ready = ::poll(&waiting, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll error gives nothing, even when some data had already arrived.
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        // End of file: the writer closed its end, so the data, possibly empty, is complete.
        if (n == 0) return data;
        data.append(buffer, n);
    }
}

} // namespace

// The protocol side: the seat's clipboard device, the offers the compositor
// announces and the source this application serves.
struct DataControlPasteboard::Device {
    std::shared_ptr<Connection> connection;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Offers announced, with their types, until a selection event names one.
    std::map<zwlr_data_control_offer_v1*, QStringList> announced;
    // The offer of the current selection, destroyed when the next selection replaces it; null when
    // the compositor named none.
    zwlr_data_control_offer_v1* selection = nullptr;
    QStringList selectionTypes;
    // This application's source while it holds the clipboard, and what it serves.
    zwlr_data_control_source_v1* source = nullptr;
    // served is what send() answers with, the content as of the last publish; written is what
    // clear, setText, setData and write build, and it becomes served at the next publish.
    clipboard::ClipboardContent served;
    clipboard::ClipboardContent written;
    // Set by changed(), so several writes in one turn of the event loop lead to a single publish.
    bool publishPending = false;
    // changes counts selection events; reads counts requests for this application's current
    // source.
    qint64 changes = 0;
    qint64 reads = 0;

    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_offer_v1_listener offerListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    // The offers still in announced and the current selection are destroyed here; flush sends the
    // destroy requests to the compositor now.
    ~Device() {
        for (auto& [offer, types] : announced) zwlr_data_control_offer_v1_destroy(offer);
        if (selection) zwlr_data_control_offer_v1_destroy(selection);
        if (source) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        connection->flush();
    }

    // finished() nulls device when the compositor ends control; after that, and on a lost
    // connection, nothing more is requested.
    bool usable() const { return device && !connection->isLost(); }

    // Publishes what is pending and handles the events that have arrived.
    void settle() {
        if (publishPending) publish();
        connection->dispatchArrived();
    }

    void publish() {
        publishPending = false;
        // publishPending is already cleared, so a pending timer finds nothing to do, even when
        // nothing could be published.
        if (!usable()) return;
        // Requests for the content being replaced that have already arrived
        // (a paste the focused application began) are served first.
        connection->dispatchArrived();
        // An empty content leaves next null, and setting a null selection empties the clipboard.
        zwlr_data_control_source_v1* next = nullptr;
        if (!written.isEmpty()) {
            next = zwlr_data_control_manager_v1_create_data_source(manager);
            zwlr_data_control_source_v1_add_listener(next, &sourceListener, this);
            for (const auto& [type, data] : written.representations())
                zwlr_data_control_source_v1_offer(next, type.toUtf8().constData());
        }
        zwlr_data_control_device_v1_set_selection(device, next);
        // Once destroyed, the replaced source is no longer served; requests for it are no longer
        // answered.
        if (source) zwlr_data_control_source_v1_destroy(source);
        source = next;
        // send() answers from this value from now on, however written changes until the next
        // publish.
        served = written;
        // The compositor's answer announces the new content: counted now.
        connection->roundtrip();
    }

    std::vector<PasteboardItem> read() {
        // Nothing is selected, so the snapshot is empty.
        if (!selection) return {};
        PasteboardItem item;
        // A single deadline for all types: for an offer of types A, B and C, if A takes 1.9 s then
        // B gets 0.1 s, and C is skipped once the deadline has passed.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        for (const QString& type : selectionTypes) {
            int fds[2];
            // A failed pipe ends the reading; the types read so far are kept.
            if (::pipe2(fds, O_CLOEXEC) != 0) break;
            zwlr_data_control_offer_v1_receive(selection, type.toUtf8().constData(), fds[1]);
            ::close(fds[1]);
            // The receive request must reach the compositor before the wait, or the data would
            // never be asked for.
            connection->flush();
            std::optional<QByteArray> data = readAll(fds[0], deadline);
            ::close(fds[0]);
            // A type that timed out or failed is left out, and the types read are kept.
            if (data) item.representations.emplace_back(type, std::move(*data));
            if (millisecondsLeft(deadline) == 0) break;
        }
        if (item.representations.empty()) return {};
        return {item};
    }

    // Each new offer is kept with its listener until a selection event names it; offerType fills
    // in its types meanwhile.
    static void dataOffer(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Device*>(self)->announced.emplace(offer, QStringList());
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
    }
    static void offerType(void* self, zwlr_data_control_offer_v1* offer, const char* type) {
        auto* device = static_cast<Device*>(self);
        auto found = device->announced.find(offer);
        // Types for an offer no longer in announced are ignored.
        if (found != device->announced.end()) found->second << QString::fromUtf8(type);
    }
    static void newSelection(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* device = static_cast<Device*>(self);
        if (device->selection) zwlr_data_control_offer_v1_destroy(device->selection);
        device->selection = offer;
        device->selectionTypes.clear();
        // A null offer, or one never announced, leaves selectionTypes empty, so read() returns
        // nothing.
        if (auto found = device->announced.find(offer); found != device->announced.end()) {
            device->selectionTypes = std::move(found->second);
            device->announced.erase(found);
        }
        // Every selection counts, this application's own publish included, which is why publish()
        // waits for a round trip.
        ++device->changes;
    }
    static void finished(void* self, zwlr_data_control_device_v1* ended) {
        auto* device = static_cast<Device*>(self);
        zwlr_data_control_device_v1_destroy(ended);
        // With device null, usable() is false, so publish() stops setting the clipboard.
        device->device = nullptr;
        Log::write(QStringLiteral("clipboard: the compositor ended clipboard control"));
    }
    static void send(void* self, zwlr_data_control_source_v1* source, const char* type, int fd) {
        auto* device = static_cast<Device*>(self);
        // Requests for a replaced source are closed without data and are not counted.
        if (source == device->source) {
            ++device->reads;
            // A type not in served gets an empty reply: the fd is closed with nothing written.
            if (const QByteArray* data = device->served.data(QString::fromUtf8(type))) writeAll(fd, *data);
        }
        ::close(fd);
    }
    static void cancelled(void* self, zwlr_data_control_source_v1* source) {
        auto* device = static_cast<Device*>(self);
        // Another client took the clipboard; with source null, snapshot() reads the new owner's
        // content instead of answering from memory.
        if (source == device->source) device->source = nullptr;
        zwlr_data_control_source_v1_destroy(source);
    }
};

const zwlr_data_control_device_v1_listener DataControlPasteboard::Device::deviceListener{
    &Device::dataOffer, &Device::newSelection, &Device::finished};
const zwlr_data_control_offer_v1_listener DataControlPasteboard::Device::offerListener{&Device::offerType};
const zwlr_data_control_source_v1_listener DataControlPasteboard::Device::sourceListener{&Device::send,
                                                                                         &Device::cancelled};

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::create(std::shared_ptr<Connection> connection) {
    // Clipboard control needs a seat to get a data device for.
    if (!connection || connection->isLost() || !connection->seat()) return nullptr;
    auto device = std::make_unique<Device>();
    device->connection = std::move(connection);
    device->manager = static_cast<zwlr_data_control_manager_v1*>(
        device->connection->bind(zwlr_data_control_manager_v1_interface, 1));
    // A null manager means the compositor offers no clipboard control.
    if (!device->manager) return nullptr;
    device->device = zwlr_data_control_manager_v1_get_data_device(device->manager, device->connection->seat());
    zwlr_data_control_device_v1_add_listener(device->device, &Device::deviceListener, device.get());
    // The compositor announces the clipboard's content at once.
    if (!device->connection->roundtrip()) return nullptr;
    return std::unique_ptr<DataControlPasteboard>(new DataControlPasteboard(std::move(device)));
}

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<Device> device) : m_device(std::move(device)) {}

DataControlPasteboard::~DataControlPasteboard() = default;

void DataControlPasteboard::clear() {
    // Publishing an empty content empties the clipboard (see publish).
    m_device->written.clear();
    changed();
}

void DataControlPasteboard::setText(const QString& text) {
    m_device->written.addText(text);
    changed();
}

void DataControlPasteboard::setData(const QString& type, const QByteArray& data) {
    m_device->written.addData(type, data);
    changed();
}

void DataControlPasteboard::write(const std::vector<PasteboardItem>& items) {
    m_device->written.addItems(items);
    changed();
}

void DataControlPasteboard::changed() {
    // Already pending: the first call's timer publishes everything written since.
    if (m_device->publishPending) return;
    m_device->publishPending = true;
    // The timer is tied to this object, so it never fires after its destruction; the check skips a
    // publish that settle() has already done.
    QTimer::singleShot(0, this, [device = m_device.get()] {
        if (device->publishPending) device->publish();
    });
}

qint64 DataControlPasteboard::changeCount() const {
    // Pending writes are published first, so the count includes this application's own new
    // content.
    m_device->settle();
    return m_device->changes;
}

std::optional<qint64> DataControlPasteboard::timesRead() const {
    // Only dispatches the events that have arrived, which runs send() for requests already
    // delivered; a pending publish waits.
    m_device->connection->dispatchArrived();
    return m_device->reads;
}

std::vector<PasteboardItem> DataControlPasteboard::snapshot() const {
    m_device->settle();
    // While this application owns the clipboard, its content comes from memory, with no pipes.
    if (m_device->source) return m_device->served.asItems();
    return m_device->read();
}

} // namespace tandemo::wayland
