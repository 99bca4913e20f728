#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace tandemo::service {

struct Account {
    std::int64_t id = 0;
    std::string email;
    double dictationSecondsUsed = 0;
};

struct Dictation {
    std::string id;
    std::string client;
    std::string text;
    std::int64_t words = 0;
    double durationSeconds = 0;
    std::int64_t createdAt = 0; // seconds since 1970, set when stored
};

// An upload session: opened, receiving chunks, and once completed the source
// of a meeting job.
struct Upload {
    std::string id;
    std::int64_t accountId = 0;
    std::string filename;
    std::string mimeType;
    std::int64_t size = 0;
    std::string recordedAt;
    std::string client;
    std::string contentFingerprint; // as the client declared it; may be empty
    std::int64_t received = 0;
    std::string jobId; // set once completed
};

// The states of a meeting job, in the order they come: received (waiting
// for a worker), transcribing, then done or failed (with a reason).
namespace jobState {
inline constexpr const char* received = "received";
inline constexpr const char* transcribing = "transcribing";
inline constexpr const char* done = "done";
inline constexpr const char* failed = "failed";
} // namespace jobState

// A delivered meeting recording waiting for (or done with) transcription.
struct MeetingJob {
    std::string id;
    std::int64_t accountId = 0;
    std::string uploadId;
    std::string title;
    std::int64_t size = 0;
    std::string fingerprint; // computed from the received bytes
    std::string state;
    double durationSeconds = 0; // 0 while unknown
    double progress = 0;        // 0…1 while transcribing
    std::string failure;        // failed: why, in words for the user
    std::string recordedAt;     // ISO 8601, as the client sent it
};

// What a signed-in page lists as a meeting: a job, or an upload still arriving
// (state "uploading").
struct MeetingListing {
    std::string id;
    std::string title;
    std::int64_t size = 0;
    std::string state;
    std::string recordedAt;
    double durationSeconds = 0;
    double progress = 0;
    bool isJob = false;
};

// One stretch of a meeting's transcript, in seconds from the recording's start.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
};

// Where the audio of an upload lives: chunks arrive in the part file, which
// becomes the meeting file when the upload completes.
std::filesystem::path uploadPartFile(const std::filesystem::path& dataDirectory, const std::string& uploadId);
std::filesystem::path meetingFile(const std::filesystem::path& dataDirectory, const std::string& jobId);

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accounts, sessions, dictations, uploads and meeting jobs in one SQLite file
// (WAL journal). Safe to call from any thread; calls are serialised.
class Storage {
public:
    // Opens or creates the database; throws StorageError when it cannot.
    explicit Storage(const std::filesystem::path& databaseFile);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The account with this email, created when there is none.
    Account accountForEmail(const std::string& email);
    std::optional<Account> account(std::int64_t id);

    // A fresh session token for the account. Only its hash is stored.
    std::string createSession(std::int64_t accountId, std::int64_t lifetimeSeconds);
    // The account of a live session, or none for an unknown or expired token.
    std::optional<Account> accountForSession(const std::string& token);
    void deleteSession(const std::string& token);

    std::optional<Dictation> dictation(std::int64_t accountId, const std::string& id);
    // Stores the dictation and counts its seconds against the account, unless
    // one with the same id is already stored; answers the stored one.
    Dictation storeDictation(std::int64_t accountId, const Dictation& dictation);
    std::vector<Dictation> dictations(std::int64_t accountId);

    void createUpload(const Upload& upload);
    std::optional<Upload> upload(const std::string& id);
    void setReceived(const std::string& uploadId, std::int64_t received);
    // A completed upload's job of this account with this content fingerprint.
    std::optional<MeetingJob> jobWithFingerprint(std::int64_t accountId, const std::string& fingerprint);
    // Records the job and marks the upload completed, in one transaction.
    void completeUpload(const std::string& uploadId, const MeetingJob& job);
    std::optional<MeetingJob> job(const std::string& id);
    std::vector<MeetingListing> meetings(std::int64_t accountId);

    // Meeting jobs as the workers see them.
    // Jobs left "transcribing" by a service that stopped go back to "received";
    // answers how many.
    int requeueInterruptedJobs();
    // Up to `limit` received jobs, oldest first.
    std::vector<std::string> waitingJobs(int limit);
    // Moves a received job to "transcribing" and forgets any transcript it had.
    // False when the job is not (or no longer) waiting: another worker has it.
    bool claimJob(const std::string& id);
    void setJobDuration(const std::string& id, double seconds);
    void setJobProgress(const std::string& id, double progress);
    void addSegment(const std::string& jobId, const TranscriptSegment& segment);
    void finishJob(const std::string& id);
    void failJob(const std::string& id, const std::string& reason);
    // A failed job of the account goes back to "received"; false when there is none.
    bool retryJob(std::int64_t accountId, const std::string& id);
    std::vector<TranscriptSegment> segments(const std::string& jobId);

private:
    void execute(const char* sql);
    void migrate();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

} // namespace tandemo::service
