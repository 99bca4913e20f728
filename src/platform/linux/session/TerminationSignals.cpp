/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. The constructor opens a non-blocking pipe,
 * watches its read end with a socket notifier and installs wake as the handler. wake writes each
 * signal's number as one byte; drain, run by the event loop, reads the bytes back and emits
 * received for each. The destructor restores the default actions before it closes the pipe.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tandemo::session {

namespace {

// The signals whose action is replaced; the destructor restores this same set.
constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};

// Read end, write end. A signal handler can reach only what is global.
int wakePipe[2] = {-1, -1};

void wake(int signalNumber) {
    // write() may change errno, and the code the signal interrupted must find its own value
    // afterwards.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    // A full pipe already has the event loop's attention; the byte can go.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    Q_ASSERT_X(wakePipe[0] < 0, "TerminationSignals", "one instance per process");
    // On failure nothing is installed, and the signals keep their default actions.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action = {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handled) ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (wakePipe[0] < 0) return;
    // The defaults come back before the pipe closes, so a late signal never reaches wake with a
    // closed descriptor.
    for (const int signalNumber : handled) std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    // Clears the guard the constructor asserts on, so a later instance can be made.
    wakePipe[0] = wakePipe[1] = -1;
}

void TerminationSignals::drain() {
    unsigned char numbers[16];
    ssize_t count = 0;
    // The pipe is non-blocking, so the loop ends once the pipe is empty instead of waiting;
    // several signals that arrived together are all emitted in one call.
    while ((count = ::read(wakePipe[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < count; ++i) emit received(numbers[i]);
}

} // namespace tandemo::session
