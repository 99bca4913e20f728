#pragma once

#include "PauseSplitter.h"
#include "ServiceOptions.h"
#include "Storage.h"
#include "Transcriber.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tandemo::service {

// Transcribes delivered meetings. A pool of workers (--meeting-workers) takes
// received jobs oldest first from a bounded queue; the jobs table is the
// truth behind it, so jobs beyond the queue wait there, and a job that a stop
// caught mid-way starts again at the next start. Each job streams its file
// through the decoder and the pause splitter, has every stretch of speech
// transcribed in turn and stores the transcript as it grows. A worker claims
// a job in the database before running it, so no job ever runs twice at once.
class MeetingJobs {
public:
    MeetingJobs(const ServiceOptions& options, Storage& storage, Transcriber& transcriber);
    // Stops the workers; a job in progress is left to the next start.
    ~MeetingJobs();
    MeetingJobs(const MeetingJobs&) = delete;
    MeetingJobs& operator=(const MeetingJobs&) = delete;

    // A job is waiting (a completed upload, or a retry). A full queue leaves
    // it to the database, where the workers find it once they catch up.
    void submit(const std::string& jobId);

private:
    std::optional<std::string> next(std::stop_token stop);
    void work(std::stop_token stop);
    void run(const std::string& jobId, std::stop_token stop);
    // Transcribes one stretch and stores its text. Answers why the job
    // failed, or nothing when it went on (or the service is stopping).
    std::optional<std::string> transcribe(const std::string& jobId, const PauseSplitter::Piece& piece,
                                          std::stop_token stop);

    const ServiceOptions& options_;
    std::filesystem::path dataDirectory_;
    Storage& storage_;
    Transcriber& transcriber_;
    std::mutex mutex_;
    std::condition_variable_any waiting_;
    std::deque<std::string> queue_;
    std::set<std::string> queued_;
    std::vector<std::jthread> workers_;
};

} // namespace tandemo::service
