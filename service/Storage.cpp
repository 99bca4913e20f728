/*
 * Keeps accounts, sessions, dictations, uploads, meeting jobs and transcript segments in one
 * SQLite database. The constructor opens it, sets WAL mode and foreign keys, creates the base
 * tables and applies pending migrations. After that, every public method takes mutex_ and runs
 * prepared statements through Statement, which throws StorageError on any SQLite failure.
 * Multi-step writes run inside BEGIN IMMEDIATE transactions that roll back when anything throws.
 * Jobs move between received, transcribing, done and failed through conditional updates, so only
 * one caller claims a job, and only failed jobs are retried.
 */
#include "Storage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <chrono>

namespace tandemo::service {
namespace {

// Unix time in whole seconds, used for every created_at and expires_at.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only this SHA-256 hex digest is stored, so the database never holds a usable session token.
// Lookups hash the presented token the same way.
std::string tokenHash(const std::string& token) {
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// 256 random bits from the system's entropy source, URL-safe.
std::string newToken() {
    // The 32 bytes are filled as eight 32-bit words, then encoded as base64url without padding,
    // which gives 43 characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// One prepared statement, bound by position and stepped row by row.
class Statement {
public:
    // A length of -1 reads the SQL up to its terminating NUL. Only the first statement is
    // prepared, so SQL holding several statements goes through Storage::execute instead.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
    }
    // Finalising in the destructor frees the statement when it leaves scope, including when a
    // later step throws.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter indices start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so a temporary
    // such as std::string(jobState::received) may be destroyed before step runs.
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        sqlite3_bind_int64(statement_, index, number);
        return *this;
    }
    Statement& bind(int index, double number) {
        sqlite3_bind_double(statement_, index, number);
        return *this;
    }
    // Answers whether a row is available.
    bool step() {
        // Any result other than ROW or DONE throws, for example a constraint violation or a lock
        // still held after the busy timeout. DONE answers false, so while (step()) loops end
        // cleanly.
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail();
        return false;
    }
    // Columns start at 0. A NULL column gives an empty string, and column_bytes keeps the length
    // exact even with embedded NULs.
    std::string text(int column) const {
        const auto* value = sqlite3_column_text(statement_, column);
        return value ? std::string(reinterpret_cast<const char*>(value), sqlite3_column_bytes(statement_, column))
                     : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }

private:
    // errmsg reports the connection's most recent error.
    [[noreturn]] void fail() const { throw StorageError(sqlite3_errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// IF NOT EXISTS lets this run on every start without harm. The migrations build on this layout.
// The jobs_by_fingerprint index serves lookups by account and fingerprint.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  dictation_seconds REAL NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS dictations(
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  client TEXT NOT NULL,
  text TEXT NOT NULL,
  words INTEGER NOT NULL,
  duration REAL NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, id));
CREATE TABLE IF NOT EXISTS uploads(
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  recorded_at TEXT NOT NULL,
  client TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0,
  job_id TEXT,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS jobs(
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  upload_id TEXT NOT NULL,
  title TEXT NOT NULL,
  size INTEGER NOT NULL,
  fingerprint TEXT NOT NULL,
  state TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS jobs_by_fingerprint ON jobs(account_id, fingerprint);
)sql";

// Changes to the schema since the first version, applied in order to any
// database whose user_version is lower than their number (1, 2, …).
constexpr const char* migrations[] = {
    // 1: jobs are transcribed; their transcript is a list of segments.
    R"sql(
ALTER TABLE jobs ADD COLUMN duration REAL NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN progress REAL NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN failure TEXT NOT NULL DEFAULT '';
CREATE INDEX jobs_by_state ON jobs(state, created_at);
CREATE TABLE segments(
  job_id TEXT NOT NULL REFERENCES jobs(id),
  position INTEGER NOT NULL,
  start REAL NOT NULL,
  end REAL NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(job_id, position));
)sql",
};

// Positions follow the select list in uploadColumns; reordering either side assigns values to the
// wrong fields.
Upload uploadFrom(const Statement& row) {
    return Upload{row.text(0), row.integer(1), row.text(2), row.text(3), row.integer(4), row.text(5),
                  row.text(6), row.text(7),    row.integer(8), row.text(9)};
}

// Positions follow jobColumns. Column 10 is the linked upload's recorded_at, which is empty when
// no upload row matches.
MeetingJob jobFrom(const Statement& row) {
    return MeetingJob{row.text(0),    row.integer(1), row.text(2), row.text(3), row.integer(4), row.text(5),
                      row.text(6),    row.real(7),    row.real(8), row.text(9), row.text(10)};
}

Dictation dictationFrom(const Statement& row) {
    return Dictation{row.text(0), row.text(1), row.text(2), row.integer(3), row.real(4), row.integer(5)};
}

// coalesce turns the NULL job_id of an upload not yet completed into an empty string.
constexpr const char* uploadColumns =
    "SELECT id, account_id, filename, mime_type, size, recorded_at, client, fingerprint, received, "
    "coalesce(job_id, '') FROM uploads ";
// The LEFT JOIN keeps jobs whose upload row is missing instead of dropping them.
constexpr const char* jobColumns =
    "SELECT j.id, j.account_id, j.upload_id, j.title, j.size, j.fingerprint, j.state, j.duration, j.progress, "
    "j.failure, coalesce(u.recorded_at, '') FROM jobs j LEFT JOIN uploads u ON u.id = j.upload_id ";
constexpr const char* dictationColumns = "SELECT id, client, text, words, duration, created_at FROM dictations ";

} // namespace

// A data folder D and upload id U give D/uploads/U.part.
std::filesystem::path uploadPartFile(const std::filesystem::path& dataDirectory, const std::string& uploadId) {
    return dataDirectory / "uploads" / (uploadId + ".part");
}

std::filesystem::path meetingFile(const std::filesystem::path& dataDirectory, const std::string& jobId) {
    return dataDirectory / "meetings" / (jobId + ".m4a");
}

// FULLMUTEX opens the connection in serialized mode. On failure db_ may still hold a handle, and
// sqlite3_close accepts null, so it is closed either way.
Storage::Storage(const std::filesystem::path& databaseFile) {
    if (sqlite3_open_v2(databaseFile.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StorageError("cannot open " + databaseFile.string() + ": " + why);
    }
    // Waits up to 5 s for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        // WAL: chunk writes commit without blocking readers; NORMAL sync is
        // crash-safe in WAL mode (a power cut may lose the last commits only).
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=NORMAL");
        execute("PRAGMA foreign_keys=ON");
        execute(schema);
        migrate();
    } catch (...) {
        // A constructor that throws runs no destructor, so the handle must be closed here.
        sqlite3_close(db_);
        throw;
    }
}

Storage::~Storage() { sqlite3_close(db_); }

// sqlite3_exec runs every semicolon-separated statement in sql, which the schema and migrations
// rely on.
void Storage::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message ? message : "unknown error";
        sqlite3_free(message);
        throw StorageError(why);
    }
}

// Each migration commits together with its user_version bump, so a failed migration leaves the
// version unchanged and runs again at the next start. A fresh database reads user_version 0, gets
// migrations[0] after the base schema, and ends at 1. A database already at 1 runs nothing.
void Storage::migrate() {
    std::int64_t version = 0;
    {
        Statement select(db_, "PRAGMA user_version");
        if (select.step()) version = select.integer(0);
    }
    for (auto next = version; next < std::int64_t(std::size(migrations)); ++next) {
        execute("BEGIN IMMEDIATE");
        try {
            execute(migrations[next]);
            execute(("PRAGMA user_version = " + std::to_string(next + 1)).c_str());
            execute("COMMIT");
        } catch (...) {
            execute("ROLLBACK");
            throw;
        }
    }
}

// Get-or-create: the UNIQUE email turns a second insert into a no-op, and the select then finds
// the existing row. A new account starts with dictation_seconds 0.
Account Storage::accountForEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    Statement insert(db_, "INSERT OR IGNORE INTO accounts(email, created_at) VALUES(?, ?)");
    insert.bind(1, email).bind(2, nowSeconds()).step();
    Statement select(db_, "SELECT id, email, dictation_seconds FROM accounts WHERE email = ?");
    select.bind(1, email);
    if (!select.step()) throw StorageError("account vanished");
    return Account{select.integer(0), select.text(1), select.real(2)};
}

std::optional<Account> Storage::account(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT id, email, dictation_seconds FROM accounts WHERE id = ?");
    select.bind(1, id);
    if (!select.step()) return std::nullopt;
    return Account{select.integer(0), select.text(1), select.real(2)};
}

// The caller gets the raw token, while only its hash is kept, expiring lifetimeSeconds from now.
std::string Storage::createSession(std::int64_t accountId, std::int64_t lifetimeSeconds) {
    std::lock_guard lock(mutex_);
    const std::string token = newToken();
    Statement insert(db_, "INSERT INTO sessions(token_hash, account_id, expires_at) VALUES(?, ?, ?)");
    insert.bind(1, tokenHash(token)).bind(2, accountId).bind(3, nowSeconds() + lifetimeSeconds).step();
    return token;
}

std::optional<Account> Storage::accountForSession(const std::string& token) {
    // An empty token answers nullopt without touching the database.
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    Statement select(db_,
                     "SELECT a.id, a.email, a.dictation_seconds FROM sessions s JOIN accounts a ON a.id = s.account_id "
                     "WHERE s.token_hash = ? AND s.expires_at > ?");
    // Expiry is strict: a session whose expires_at equals the current second no longer matches.
    select.bind(1, tokenHash(token)).bind(2, nowSeconds());
    if (!select.step()) return std::nullopt;
    return Account{select.integer(0), select.text(1), select.real(2)};
}

// Besides the given token, this removes every expired session of any account.
void Storage::deleteSession(const std::string& token) {
    std::lock_guard lock(mutex_);
    Statement remove(db_, "DELETE FROM sessions WHERE token_hash = ? OR expires_at <= ?");
    remove.bind(1, tokenHash(token)).bind(2, nowSeconds()).step();
}

std::optional<Dictation> Storage::dictation(std::int64_t accountId, const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement select(db_, (std::string(dictationColumns) + "WHERE account_id = ? AND id = ?").c_str());
    select.bind(1, accountId).bind(2, id);
    if (!select.step()) return std::nullopt;
    return dictationFrom(select);
}

// The (account_id, id) key makes a repeated dictation id a no-op. changes() is 1 only for a fresh
// insert, so the account is charged once per id. Either way the stored row is returned, so a
// repeat answers the first take's text and duration. The insert, the charge and the read commit as
// one transaction.
Dictation Storage::storeDictation(std::int64_t accountId, const Dictation& dictation) {
    std::lock_guard lock(mutex_);
    execute("BEGIN IMMEDIATE");
    try {
        Statement insert(db_,
                         "INSERT OR IGNORE INTO dictations(account_id, id, client, text, words, duration, created_at) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, accountId).bind(2, dictation.id).bind(3, dictation.client).bind(4, dictation.text);
        insert.bind(5, dictation.words).bind(6, dictation.durationSeconds).bind(7, nowSeconds()).step();
        if (sqlite3_changes(db_) == 1) {
            Statement charge(db_, "UPDATE accounts SET dictation_seconds = dictation_seconds + ? WHERE id = ?");
            charge.bind(1, dictation.durationSeconds).bind(2, accountId).step();
        }
        Statement select(db_, (std::string(dictationColumns) + "WHERE account_id = ? AND id = ?").c_str());
        select.bind(1, accountId).bind(2, dictation.id);
        select.step();
        Dictation stored = dictationFrom(select);
        execute("COMMIT");
        return stored;
    } catch (...) {
        execute("ROLLBACK");
        throw;
    }
}

// Newest first; rowid breaks ties within the same second, with the later insert first.
std::vector<Dictation> Storage::dictations(std::int64_t accountId) {
    std::lock_guard lock(mutex_);
    Statement select(db_, (std::string(dictationColumns) + "WHERE account_id = ? ORDER BY created_at DESC, rowid DESC").c_str());
    select.bind(1, accountId);
    std::vector<Dictation> result;
    while (select.step()) result.push_back(dictationFrom(select));
    return result;
}

// received starts at 0 and job_id stays NULL until completeUpload links a job.
void Storage::createUpload(const Upload& upload) {
    std::lock_guard lock(mutex_);
    Statement insert(db_, "INSERT INTO uploads(id, account_id, filename, mime_type, size, recorded_at, client, "
                          "fingerprint, received, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
    insert.bind(1, upload.id).bind(2, upload.accountId).bind(3, upload.filename).bind(4, upload.mimeType);
    insert.bind(5, upload.size).bind(6, upload.recordedAt).bind(7, upload.client).bind(8, upload.contentFingerprint);
    insert.bind(9, nowSeconds()).step();
}

std::optional<Upload> Storage::upload(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement select(db_, (std::string(uploadColumns) + "WHERE id = ?").c_str());
    select.bind(1, id);
    if (!select.step()) return std::nullopt;
    return uploadFrom(select);
}

void Storage::setReceived(const std::string& uploadId, std::int64_t received) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE uploads SET received = ? WHERE id = ?");
    update.bind(1, received).bind(2, uploadId).step();
}

// Answers the earliest job with this account and fingerprint.
std::optional<MeetingJob> Storage::jobWithFingerprint(std::int64_t accountId, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    Statement select(db_, (std::string(jobColumns) + "WHERE j.account_id = ? AND j.fingerprint = ? "
                                                     "ORDER BY j.created_at LIMIT 1").c_str());
    select.bind(1, accountId).bind(2, fingerprint);
    if (!select.step()) return std::nullopt;
    return jobFrom(select);
}

// Creating the job and linking the upload commit together, with received set to the job size. A
// failure leaves neither.
void Storage::completeUpload(const std::string& uploadId, const MeetingJob& job) {
    std::lock_guard lock(mutex_);
    execute("BEGIN IMMEDIATE");
    try {
        Statement insert(db_, "INSERT INTO jobs(id, account_id, upload_id, title, size, fingerprint, state, created_at) "
                              "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, job.id).bind(2, job.accountId).bind(3, job.uploadId).bind(4, job.title).bind(5, job.size);
        insert.bind(6, job.fingerprint).bind(7, job.state).bind(8, nowSeconds()).step();
        Statement update(db_, "UPDATE uploads SET job_id = ?, received = ? WHERE id = ?");
        update.bind(1, job.id).bind(2, job.size).bind(3, uploadId).step();
        execute("COMMIT");
    } catch (...) {
        execute("ROLLBACK");
        throw;
    }
}

std::optional<MeetingJob> Storage::job(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement select(db_, (std::string(jobColumns) + "WHERE j.id = ?").c_str());
    select.bind(1, id);
    if (!select.step()) return std::nullopt;
    return jobFrom(select);
}

// Jobs and uploads with no job yet, in one list. Rows are ordered by created_at (column 9) newest
// first, then by id; ?1 binds the account to both halves. An unfinished upload shows state
// 'uploading', duration and progress 0 and a false final flag, while a job's flag is true.
std::vector<MeetingListing> Storage::meetings(std::int64_t accountId) {
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT j.id, j.title, j.size, j.state, coalesce(u.recorded_at, ''), j.duration, j.progress, 1, "
                          "j.created_at FROM jobs j LEFT JOIN uploads u ON u.id = j.upload_id WHERE j.account_id = ?1 "
                          "UNION ALL SELECT id, filename, size, 'uploading', recorded_at, 0, 0, 0, created_at FROM uploads "
                          "WHERE account_id = ?1 AND job_id IS NULL ORDER BY 9 DESC, 1");
    select.bind(1, accountId);
    std::vector<MeetingListing> result;
    while (select.step())
        result.push_back({select.text(0), select.text(1), select.integer(2), select.text(3), select.text(4),
                          select.real(5), select.real(6), select.integer(7) != 0});
    return result;
}

// Jobs left transcribing, for example by a stop, go back to received with progress 0. Returns how
// many rows changed.
int Storage::requeueInterruptedJobs() {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET state = ?, progress = 0 WHERE state = ?");
    update.bind(1, std::string(jobState::received)).bind(2, std::string(jobState::transcribing)).step();
    return sqlite3_changes(db_);
}

// Oldest received jobs first, with rowid breaking ties, at most limit ids.
std::vector<std::string> Storage::waitingJobs(int limit) {
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT id FROM jobs WHERE state = ? ORDER BY created_at, rowid LIMIT ?");
    select.bind(1, std::string(jobState::received)).bind(2, std::int64_t(limit));
    std::vector<std::string> ids;
    while (select.step()) ids.push_back(select.text(0));
    return ids;
}

// The update matches only while the job is received, so of two callers claiming the same job at
// most one sees changes() equal to 1.
bool Storage::claimJob(const std::string& id) {
    std::lock_guard lock(mutex_);
    execute("BEGIN IMMEDIATE");
    try {
        Statement update(db_, "UPDATE jobs SET state = ?, progress = 0, failure = '' WHERE id = ? AND state = ?");
        update.bind(1, std::string(jobState::transcribing)).bind(2, id).bind(3, std::string(jobState::received)).step();
        const bool claimed = sqlite3_changes(db_) == 1;
        if (claimed) {
            // A job caught mid-way by a stop starts again from the beginning.
            Statement forget(db_, "DELETE FROM segments WHERE job_id = ?");
            forget.bind(1, id).step();
        }
        execute("COMMIT");
        return claimed;
    } catch (...) {
        execute("ROLLBACK");
        throw;
    }
}

void Storage::setJobDuration(const std::string& id, double seconds) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET duration = ? WHERE id = ?");
    update.bind(1, seconds).bind(2, id).step();
}

// The state condition drops a progress write that arrives after the job finished or failed.
void Storage::setJobProgress(const std::string& id, double progress) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET progress = ? WHERE id = ? AND state = ?");
    update.bind(1, progress).bind(2, id).bind(3, std::string(jobState::transcribing)).step();
}

// position is the count of segments the job already has, so segments number 0, 1, 2 and so on.
// mutex_ keeps two appends from counting the same number.
void Storage::addSegment(const std::string& jobId, const TranscriptSegment& segment) {
    std::lock_guard lock(mutex_);
    Statement insert(db_, "INSERT INTO segments(job_id, position, start, end, text) "
                          "VALUES(?1, (SELECT count(*) FROM segments WHERE job_id = ?1), ?2, ?3, ?4)");
    insert.bind(1, jobId).bind(2, segment.start).bind(3, segment.end).bind(4, segment.text).step();
}

// Progress is set to 1 whatever its last reported value was.
void Storage::finishJob(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET state = ?, progress = 1 WHERE id = ?");
    update.bind(1, std::string(jobState::done)).bind(2, id).step();
}

// Stores the reason for display; progress stays at its last value until a retry resets it.
void Storage::failJob(const std::string& id, const std::string& reason) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET state = ?, failure = ? WHERE id = ?");
    update.bind(1, std::string(jobState::failed)).bind(2, reason).bind(3, id).step();
}

// Only a failed job owned by accountId goes back to received. The result is false for another
// account's job, an unknown id or any other state.
bool Storage::retryJob(std::int64_t accountId, const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement update(db_, "UPDATE jobs SET state = ?, progress = 0, failure = '' "
                          "WHERE id = ? AND account_id = ? AND state = ?");
    update.bind(1, std::string(jobState::received)).bind(2, id).bind(3, accountId);
    update.bind(4, std::string(jobState::failed)).step();
    return sqlite3_changes(db_) == 1;
}

std::vector<TranscriptSegment> Storage::segments(const std::string& jobId) {
    std::lock_guard lock(mutex_);
    // Segments come back in append order, the positions addSegment gave them.
    Statement select(db_, "SELECT start, end, text FROM segments WHERE job_id = ? ORDER BY position");
    select.bind(1, jobId);
    std::vector<TranscriptSegment> result;
    while (select.step()) result.push_back({select.real(0), select.real(1), select.text(2)});
    return result;
}

} // namespace tandemo::service
