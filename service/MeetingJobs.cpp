/*
 * Runs meeting jobs on worker threads fed by an in-memory queue that the jobs table backs. The
 * constructor requeues jobs a previous stop interrupted and starts options_.meetingWorkers
 * threads, each looping in work over next, which takes ids from queue_ under mutex_ and refills it
 * from storage when it runs empty. run claims a job, streams its audio through a PauseSplitter and
 * hands each piece to transcribe, which retries and stores segments. run then records progress and
 * finishes or fails the job. queued_ mirrors queue_, so one id is never queued twice.
 */
#include "MeetingJobs.h"

#include "Transcript.h"

#include <cmath>
#include <cstdio>

namespace tandemo::service {
namespace {

// Each piece gets up to this many tries. retryPauses holds the waits before the second and third
// tries and is indexed by attempt - 1, so it must keep one entry fewer than this count.
constexpr int attemptsPerStretch = 3;
constexpr std::chrono::seconds retryPauses[] = {std::chrono::seconds(1), std::chrono::seconds(3)};

// Rounds to the nearest whole second for messages; for example, 29.6 gives "30".
std::string wholeSeconds(double seconds) { return std::to_string(std::lround(seconds)); }

// Waits for `span` unless the service stops first; false when it did.
bool pause(std::chrono::seconds span, std::stop_token stop) {
    // The local condition variable is never notified and its predicate is always false, so the
    // wait ends only when `span` runs out or a stop is requested on `stop`.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, span, [] { return false; });
    return !stop.stop_requested();
}

// Why a job failed, in words for its page.
std::string failureText(const Transcription& transcription, bool timedOut, double limit) {
    // A timeout is reported first, whatever outcome the recogniser's reply carried.
    if (timedOut) return "The recogniser did not answer within " + wholeSeconds(limit) + " seconds.";
    switch (transcription.outcome) {
    case Transcription::Outcome::busy: return "The recogniser stayed too busy to take this recording (" + transcription.reason + ").";
    case Transcription::Outcome::unavailable:
        return "Speech recognition is not available on this service (" + transcription.reason + ").";
    default: return "The recogniser failed (" + transcription.reason + ").";
    }
}

} // namespace

MeetingJobs::MeetingJobs(const ServiceOptions& options, Storage& storage, Transcriber& transcriber)
    : options_(options), dataDirectory_(options.dataDirectory), storage_(storage), transcriber_(transcriber) {
    // Interrupted jobs go back to waiting before any worker starts, so the first call to next can
    // find them in storage.
    if (const int interrupted = storage_.requeueInterruptedJobs(); interrupted > 0)
        std::fprintf(stderr, "tandemo-service: %d meeting job(s) caught by the last stop start again\n", interrupted);
    // Each jthread passes its own stop token to work. The lambda captures this, which is why the
    // destructor stops and joins the workers itself.
    for (int i = 0; i < options_.meetingWorkers; ++i)
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

MeetingJobs::~MeetingJobs() {
    // Stop is requested on every worker before any is joined, so they all wind down together. The
    // stop also wakes a worker blocked in next, whose wait takes the token.
    for (auto& worker : workers_) worker.request_stop();
    workers_.clear(); // joins
}

void MeetingJobs::submit(const std::string& jobId) {
    {
        std::lock_guard lock(mutex_);
        // A full queue or an id already queued is dropped here without error. The job stays
        // waiting in storage, and next picks it up once the queue runs empty.
        if (queue_.size() >= std::size_t(options_.meetingQueueLength) || queued_.contains(jobId)) return;
        queue_.push_back(jobId);
        queued_.insert(jobId);
    }
    // Notified after the lock is released, so the woken worker does not block on mutex_ straight
    // away.
    waiting_.notify_one();
}

std::optional<std::string> MeetingJobs::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // Storage is asked only when the queue is empty, for at most meetingQueueLength waiting
        // jobs, and the call runs with mutex_ held; queued_.insert skips an id already held.
        if (queue_.empty()) {
            // Jobs that found the queue full, and those left by the last run.
            for (auto& id : storage_.waitingJobs(options_.meetingQueueLength)) {
                if (queued_.insert(id).second) queue_.push_back(std::move(id));
            }
        }
        if (!queue_.empty()) {
            std::string id = std::move(queue_.front());
            queue_.pop_front();
            queued_.erase(id);
            return id;
        }
        // Sleeps until a submit leaves the queue non-empty or a stop is requested; the loop then
        // rechecks stop, refills and takes.
        waiting_.wait(lock, stop, [this] { return !queue_.empty(); });
    }
    return std::nullopt;
}

void MeetingJobs::work(std::stop_token stop) {
    // Ends when next gives nothing, which happens only once a stop is requested.
    while (const auto id = next(stop)) {
        try {
            run(*id, stop);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tandemo-service: meeting job %s: %s\n", id->c_str(), error.what());
            // While stopping, an exception leaves the job as it is, for the next start to requeue.
            if (!stop.stop_requested()) storage_.failJob(*id, "Something went wrong on the service.");
        }
    }
}

void MeetingJobs::run(const std::string& jobId, std::stop_token stop) {
    if (!storage_.claimJob(jobId)) return; // another worker has it, or it is gone
    // open answers either a DecodeFailure, which fails the job at once, or the stream.
    auto opened = AudioStream::open(meetingFile(dataDirectory_, jobId));
    if (const auto* failure = std::get_if<DecodeFailure>(&opened)) {
        storage_.failJob(jobId, "The recording could not be read: " + failure->reason + ".");
        return;
    }
    AudioStream& stream = *std::get<std::unique_ptr<AudioStream>>(opened);
    const double declared = stream.declaredSeconds();
    // A known length (above zero) is stored at once; the decoded length overwrites it when the
    // stream ends.
    if (declared > 0) storage_.setJobDuration(jobId, declared);

    PauseSplitter splitter;
    std::vector<std::int16_t> samples;
    double reportedProgress = 0;
    bool ended = false;
    while (!ended) {
        // Stopping returns without failing the job, which leaves it for the next start.
        if (stop.stop_requested()) return;
        samples.clear();
        // next answers a DecodeFailure, or a bool that is false once the recording has ended.
        // Samples gained in that call still go through the splitter before finish.
        const auto more = stream.next(samples);
        if (const auto* failure = std::get_if<DecodeFailure>(&more)) {
            storage_.failJob(jobId, "The recording could not be read past " + transcript::clock(splitter.secondsSeen()) +
                                        ": " + failure->reason + ".");
            return;
        }
        ended = !std::get<bool>(more);
        auto pieces = splitter.add(samples);
        if (ended) {
            // At the end, the still-open stretch is appended after the pieces this chunk
            // completed, which keeps them in time order.
            auto last = splitter.finish();
            pieces.insert(pieces.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
        }
        for (const auto& piece : pieces) {
            const auto failure = transcribe(jobId, piece, stop);
            // A stop during transcription ends the run without a failure, as a stop does
            // everywhere else in this loop.
            if (stop.stop_requested()) return;
            if (failure) {
                storage_.failJob(jobId, *failure);
                return;
            }
        }
        // Progress stays below 1 until finishJob, and is 0 without a declared length; for example,
        // 300 s seen of a declared 600 s gives 0.5. It is written when pieces came out or when it
        // has risen by a point since the last write.
        const double progress = declared > 0 ? std::min(0.99, splitter.secondsSeen() / declared) : 0;
        if (!pieces.empty() || progress - reportedProgress >= 0.01) {
            storage_.setJobProgress(jobId, progress);
            reportedProgress = progress;
        }
    }
    const double decoded = splitter.secondsSeen();
    storage_.setJobDuration(jobId, decoded);
    // Tolerates a shortfall of 2 %, but at least one second: a declared 600 s fails below 588 s
    // read, and a declared 20 s fails below 19 s.
    if (declared > 0 && decoded < declared - std::max(1.0, 0.02 * declared)) {
        storage_.failJob(jobId, "The recording ends early: only " + wholeSeconds(decoded) + " of its " +
                                    wholeSeconds(declared) + " seconds could be read.");
        return;
    }
    storage_.finishJob(jobId);
}

std::optional<std::string> MeetingJobs::transcribe(const std::string& jobId, const PauseSplitter::Piece& piece,
                                                   std::stop_token stop) {
    // The time limit comes from the options and the piece's own length, and each attempt gets a
    // fresh Cutoff with it.
    const double limit = options_.transcriberTimeLimit(piece.audio.durationSeconds());
    for (int attempt = 1;; ++attempt) {
        const Cutoff cutoff = Cutoff::in(limit, stop);
        const Transcription result = transcriber_.transcribe(piece.audio, cutoff);
        if (stop.stop_requested()) return std::nullopt;
        switch (result.outcome) {
        // Both no speech and stored text let the job go on.
        case Transcription::Outcome::noSpeech: return std::nullopt;
        case Transcription::Outcome::text:
            // Without segments, the whole text is dated by the splitter's speech bounds.
            if (result.segments.empty()) {
                storage_.addSegment(jobId, {piece.speechStart, piece.speechEnd, result.text});
            } else {
                // Segment times are relative to the piece's audio. They are shifted by audioStart,
                // an end before its start is raised to the start, and both are clamped to the
                // audio's end. For example, with audioStart 60 and 10 s of audio, a segment from
                // 9.5 to 11 is stored as 69.5 to 70.
                const double end = piece.audioStart + piece.audio.durationSeconds();
                for (const auto& part : result.segments) {
                    const std::string text = cleanUpText(part.text);
                    if (text.empty()) continue;
                    storage_.addSegment(jobId, {std::min(piece.audioStart + part.start, end),
                                                std::min(piece.audioStart + std::max(part.start, part.end), end), text});
                }
            }
            return std::nullopt;
        default: break;
        }
        // Any other outcome counts as a failed attempt. Whether it timed out is judged by
        // comparing the clock with this attempt's deadline.
        const bool timedOut = Cutoff::Clock::now() >= cutoff.deadline;
        std::fprintf(stderr, "tandemo-service: meeting job %s, attempt %d: %s\n", jobId.c_str(), attempt,
                     result.reason.c_str());
        // A recogniser that hung is not asked to hang again.
        if (timedOut || attempt == attemptsPerStretch) return failureText(result, timedOut, limit);
        // Waits 1 s after the first failure and 3 s after the second. A stop during the wait gives
        // nothing, which leaves the job for the next start.
        if (!pause(retryPauses[attempt - 1], stop)) return std::nullopt;
    }
}

} // namespace tandemo::service
