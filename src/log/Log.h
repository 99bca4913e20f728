#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tandemo {

// The application's one diagnostic sink: a plain-text file, one line per event,
//   2025-03-14T09:26:53Z message\n
// Callable from any thread; the caller only formats the line and hands it to the
// writer thread "Tandemo.log", which does all file work.
namespace Log {

// Appends `message` as one line. Never blocks on the disk, never fails. Inside
// a test process nothing is written to any file; a LogRecorder sees the line.
void write(const QString& message);

// Where lines go from now on. The folder is never created here: while it is
// missing, lines are lost. Until the first call lines go nowhere.
void setFile(const QString& path);

// True in a process that runs GoogleTest.
bool underTest();

// Waits until every line handed over so far has been written (for an orderly exit).
void flush();

} // namespace Log

// The serial file writer behind Log: appends whole lines in the order received,
// deleting a file that has grown past `sizeLimit` bytes before the next line, and
// opening, appending and closing the file once per line, so a crash loses only
// lines still waiting in memory.
class LogFile {
public:
    static constexpr qint64 sizeLimit = 1'000'000;

    explicit LogFile(QString path);
    ~LogFile(); // writes what is waiting, then stops the thread
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const QString& path() const { return m_path; }
    void append(std::string line);
    void flush();

    // "2025-03-14T09:26:53Z x\n" for `x` at that moment: seconds resolution, UTC.
    static std::string formatLine(std::chrono::system_clock::time_point when, std::string_view message);

private:
    void run();
    void writeLine(const std::string& line) const;

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::string> m_waiting;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// In a test process: records the messages the application logs while it lives,
// without timestamps, so tests can assert log lines word for word.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList messages() const;
    bool contains(const QString& message) const { return messages().contains(message); }
    void clear();

private:
    friend void Log::write(const QString&);
    void record(const QString& message);

    mutable std::mutex m_mutex;
    QStringList m_messages;
};

} // namespace tandemo
