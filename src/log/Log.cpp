/*
 * Routes each log message to one of two places, chosen once per process: in a GoogleTest process
 * every live LogRecorder gets the bare message, and otherwise the message is stamped and queued on
 * the current LogFile. The LogFile's own thread writes queued lines one at a time and only it
 * touches the disk. A single function-local LogState holds the current file and the recorder list
 * under one mutex. Until setFile() installs a file, lines outside tests are dropped.
 */
#include "Log.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

#include <pthread.h>

// GoogleTest's UnitTest::GetInstance(), looked up weakly: it is present exactly
// when the process is a test, which is how the log knows to stay off the disk.
extern "C" void* tandemoGoogleTestInstance() __asm__("_ZN7testing8UnitTest11GetInstanceEv")
    __attribute__((weak));

namespace tandemo {

namespace {

// One mutex guards both the current file pointer and the recorder list; recorders add and remove
// themselves here, and Log::write walks the list under it.
struct LogState {
    std::mutex mutex;
    std::unique_ptr<LogFile> file;
    std::vector<LogRecorder*> recorders;
};

LogState& state() {
    static LogState instance;
    return instance;
}

} // namespace

bool Log::underTest() {
    // Computed once per process: the weak symbol's address is null unless GoogleTest is linked
    // into the process.
    static const bool value = tandemoGoogleTestInstance != nullptr;
    return value;
}

void Log::write(const QString& message) {
    LogState& s = state();
    if (underTest()) {
        std::lock_guard lock(s.mutex);
        for (LogRecorder* recorder : s.recorders) recorder->record(message);
        return;
    }
    // The line is stamped and formatted before the lock is taken, so concurrent callers contend
    // only for the brief hand-off to the queue.
    const QByteArray utf8 = message.toUtf8();
    std::string line = LogFile::formatLine(std::chrono::system_clock::now(), {utf8.constData(), size_t(utf8.size())});
    std::lock_guard lock(s.mutex);
    if (s.file) s.file->append(std::move(line));
}

void Log::setFile(const QString& path) {
    if (underTest()) return;
    auto file = std::make_unique<LogFile>(path);
    // The old LogFile moves into `previous` and is destroyed after the lock is released. Its
    // destructor writes its waiting lines and joins its thread, which must not stall other
    // writers.
    std::unique_ptr<LogFile> previous;
    {
        std::lock_guard lock(state().mutex);
        previous = std::exchange(state().file, std::move(file));
    }
}

void Log::flush() {
    std::lock_guard lock(state().mutex);
    if (state().file) state().file->flush();
}

// m_thread is declared last, so the mutex, condition variables and queue are constructed before
// run() starts on the new thread.
LogFile::LogFile(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}

LogFile::~LogFile() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LogFile::append(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void LogFile::flush() {
    std::unique_lock lock(m_mutex);
    // m_busy covers the line the writer has already taken off the queue but not yet written;
    // checking only for an empty queue would return too early.
    m_drained.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
}

void LogFile::run() {
    pthread_setname_np(pthread_self(), "Tandemo.log");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        // All waiting lines are written before m_stopping is checked, so the destructor's join
        // returns only once the queue is empty.
        while (!m_waiting.empty()) {
            std::string line = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
            // The mutex is released around the file work so append() and flush() callers never
            // wait on the disk.
            lock.unlock();
            writeLine(line);
            lock.lock();
            m_busy = false;
        }
        m_drained.notify_all();
        if (m_stopping) return;
    }
}

void LogFile::writeLine(const std::string& line) const {
    // Failures are ignored on purpose: a missing or unwritable folder means no log.
    const QFileInfo info(m_path);
    // A file past sizeLimit (1,000,000 bytes) is deleted and this line starts a new file; no older
    // copy is kept.
    if (info.exists() && info.size() > sizeLimit) QFile::remove(m_path);
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.data(), qint64(line.size()));
}

std::string LogFile::formatLine(std::chrono::system_clock::time_point when, std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line;
    // The stamp is always 20 characters, and the extra 2 are the space and the newline, so message
    // "x" gives a 23-byte line.
    line.reserve(length + 2 + message.size());
    line.append(stamp, length).append(1, ' ').append(message).append(1, '\n');
    return line;
}

// While it lives, Log::write calls record() under the state mutex; record() also takes the
// recorder's own mutex, so messages() can be read from another thread.
LogRecorder::LogRecorder() {
    std::lock_guard lock(state().mutex);
    state().recorders.push_back(this);
}

LogRecorder::~LogRecorder() {
    std::lock_guard lock(state().mutex);
    std::erase(state().recorders, this);
}

QStringList LogRecorder::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void LogRecorder::clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

void LogRecorder::record(const QString& message) {
    std::lock_guard lock(m_mutex);
    m_messages << message;
}

} // namespace tandemo
