/*
 * Serves the HTTP routes for dictation and for resumable meeting uploads. A dictation is read
 * whole up to a size limit, admitted within a count of concurrent dictations, decoded, checked
 * against length and quota, transcribed and stored; repeating an id answers the stored take. An
 * upload is opened with a JSON description that creates its record and an empty part file, then
 * filled by chunks that must start exactly at the received count, then completed, which checks
 * size and fingerprint, moves the part file to a meeting file, records a job and submits it. Chunk
 * writes and completion for one upload id run under a mutex shared through a map of weak pointers,
 * and the received count is the smaller of the stored count and the part file's size.
 */
#include "ApiRoutes.h"

#include "AudioDecoder.h"
#include "Fingerprint.h"
#include "HttpSupport.h"
#include "MeetingJobs.h"
#include "TestControls.h"
#include "Transcriber.h"

#include <QDateTime>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string_view>
#include <cstdio>
#include <sstream>

namespace tandemo::service {
namespace {

using http::sendError;
using http::sendJson;

// The cap on JSON bodies for opening and completing uploads.
constexpr std::size_t smallJsonLimit = 64 * 1024;
// Counted in UTF-16 units, as QString::size gives them.
constexpr qsizetype maxFilenameLength = 4096;

// Words are runs of non-whitespace: "  two  words " counts 2, an empty text 0.
std::int64_t wordCount(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    std::int64_t count = 0;
    while (in >> word) ++count;
    return count;
}

// The shape of a dictation in every successful answer, fresh or repeated.
QJsonObject dictationJson(const Dictation& dictation) {
    return {{"id", QString::fromStdString(dictation.id)},
            {"text", QString::fromStdString(dictation.text)},
            {"words", qint64(dictation.words)},
            {"durationSeconds", dictation.durationSeconds}};
}

// One decimal: 61.25 becomes "61.2" or "61.3" as printf rounds it.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A JSON number that is a whole, non-negative byte count.
std::optional<std::int64_t> byteCount(const QJsonValue& value) {
    // Anything but a JSON number, text "12" included, is refused.
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // 9.0e15 stays below 2^53, so every number accepted is an exact integer in a double; 12.5
    // fails the round trip through int64.
    if (number < 0 || number > 9.0e15 || number != double(std::int64_t(number))) return std::nullopt;
    return std::int64_t(number);
}

// Keeps a count of running dictations for the length of a request.
class RunningSlot {
public:
    // The counter is raised even when the limit is passed, and the destructor always lowers it, so
    // a refused request leaves the count as it was. With a limit of 2 and two running, the third
    // sees 3 and is not admitted.
    RunningSlot(std::atomic<int>& running, int limit) : running_(running) { admitted_ = ++running_ <= limit; }
    ~RunningSlot() { --running_; }
    RunningSlot(const RunningSlot&) = delete;
    RunningSlot& operator=(const RunningSlot&) = delete;
    bool admitted() const { return admitted_; }

private:
    std::atomic<int>& running_;
    bool admitted_ = false;
};

// A file descriptor closed on scope exit.
class FileHandle {
public:
    // A negative descriptor, as a failed open gives, is held but never closed.
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    ~FileHandle() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// A refused upload. The application shows an upload answer's "error" to the
// user as it is, so there it is a short sentence; the code goes in "code".
std::string uploadFailureText(std::string_view code) {
    // Keyed by the code given to sendUploadError; a code not in the table gets the general
    // sentence below.
    static const std::map<std::string_view, std::string_view> texts{
        {"too_large", "The recording is larger than Tandemo accepts"},
        {"unsupported_media_type", "Tandemo accepts only audio recordings"},
        {"invalid_request", "Tandemo could not read what was sent"},
        {"not_found", "Tandemo no longer has this upload"},
        {"already_completed", "Tandemo already has this recording"},
        {"offset_mismatch", "The upload got out of step"},
        {"size_mismatch", "The recording changed while it was sent"},
        {"incomplete", "Part of the recording did not arrive"},
        {"fingerprint_mismatch", "The recording arrived damaged"},
        {"storage_failed", "Tandemo could not store the recording just now"},
    };
    const auto found = texts.find(code);
    return std::string(found != texts.end() ? found->second : std::string_view("Tandemo refused the recording"));
}

// The code goes into the answer's extra fields as "code", and the readable sentence from the table
// takes the place of the code argument to sendError.
void sendUploadError(httplib::Response& response, int status, const std::string& code, const std::string& message,
                     QJsonObject extra = {}) {
    extra.insert("code", QString::fromStdString(code));
    sendError(response, status, uploadFailureText(code), message, extra);
}

// pwrite at an explicit offset, so the descriptor's own position never matters; short writes
// continue where they stopped.
bool writeAll(int descriptor, const char* data, std::size_t length, std::int64_t offset) {
    while (length > 0) {
        const ssize_t written = ::pwrite(descriptor, data, length, offset);
        if (written < 0) {
            // An interrupted call writes nothing and is retried; any other error fails the whole
            // write.
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= std::size_t(written);
        offset += written;
    }
    return true;
}

} // namespace

// Both storage directories are created at construction, before any route can use them;
// create_directories throws if it cannot.
ApiRoutes::ApiRoutes(const ServiceOptions& options, Storage& storage, Transcriber& transcriber, MeetingJobs& jobs,
                     TestControls* testControls)
    : options_(options), dataDirectory_(options.dataDirectory), storage_(storage), transcriber_(transcriber),
      jobs_(jobs), testControls_(testControls) {
    // Part files of uploads still arriving live under uploads, finished recordings under meetings.
    std::filesystem::create_directories(dataDirectory_ / "uploads");
    std::filesystem::create_directories(dataDirectory_ / "meetings");
}

// Each early refusal drains the unread body first; the checks are ordered so that the cheap ones,
// and answering a known id, come before reading audio or taking a slot.
void ApiRoutes::dictate(const Account& account, const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& body) {
    const std::string id = request.get_param_value("id");
    const std::string client = request.get_param_value("client");
    // The client name must be 1 to 64 bytes.
    if (!http::isSafeId(id) || client.empty() || client.size() > 64) {
        http::drainBody(body);
        sendError(response, 400, "invalid_request", "The query needs an id (letters, digits, dashes) and a client.");
        return;
    }
    // The same id is the same take: answer what was stored, never a second record.
    if (auto stored = storage_.dictation(account.id, id)) {
        http::drainBody(body);
        sendJson(response, 200, dictationJson(*stored));
        return;
    }
    const std::string contentType = request.get_header_value("Content-Type");
    // Any audio/ type is let through at this point; the decoder decides whether it can be read.
    if (contentType.rfind("audio/", 0) != 0) {
        http::drainBody(body);
        sendError(response, 415, "unsupported_media_type", "Send the take as audio/mp4.");
        return;
    }
    std::string audioBytes;
    // Reads at most maxDictationBytes; what was read is kept even when the body was cut or too
    // large.
    const auto read = http::readBody(body, audioBytes, std::size_t(options_.maxDictationBytes));
    // Test controls see the size of what was read, whatever the outcome.
    if (testControls_) testControls_->noteBodySize(std::int64_t(audioBytes.size()));
    if (read == http::BodyRead::interrupted) {
        sendError(response, 400, "invalid_request", "The take arrived incomplete.");
        return;
    }
    if (read == http::BodyRead::tooLarge) {
        sendError(response, 413, "too_long", "That take is larger than " + std::to_string(options_.maxDictationBytes) + " bytes.");
        return;
    }
    if (!transcriber_.available()) {
        sendError(response, 503, "dictation_unavailable", "Speech recognition is not set up on this service.");
        return;
    }
    // The slot is held until the function returns, so it covers decoding and transcription; a
    // refusal here lets the next request in at once.
    RunningSlot slot(dictationsRunning_, options_.maxConcurrentDictations);
    if (!slot.admitted()) {
        sendError(response, 429, "busy", "Too many takes at once; try again in a moment.");
        return;
    }
    auto decoded = decodeAudio(audioBytes);
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
        sendError(response, 400, "invalid_audio", "The take could not be decoded: " + failure->reason + ".");
        return;
    }
    const auto& audio = std::get<DecodedAudio>(decoded);
    const double duration = audio.durationSeconds();
    // The length limit is checked on decoded audio, since a small compressed body can hold a long
    // take.
    if (duration > options_.maxDictationSeconds) {
        sendError(response, 413, "too_long",
                  "The take lasts " + seconds(duration) + " s; the limit is " + seconds(options_.maxDictationSeconds) + " s.");
        return;
    }
    // A quota of 0 or less means no quota.
    if (options_.quotaSeconds > 0) {
        // The stored account has the latest seconds used; the request's copy is the fallback when
        // storage has none.
        const double used = storage_.account(account.id).value_or(account).dictationSecondsUsed;
        if (used + duration > options_.quotaSeconds) {
            sendError(response, 402, "quota_exceeded", "This account has used its transcription minutes.");
            return;
        }
    }
    // The time allowed to the transcriber is derived from the take's length by the options.
    const Transcription transcription =
        transcriber_.transcribe(audio, Cutoff::in(options_.transcriberTimeLimit(duration)));
    // Every outcome but text with a reason is logged to standard error before the answer.
    if (transcription.outcome != Transcription::Outcome::text && !transcription.reason.empty())
        std::fprintf(stderr, "tandemo-service: dictation not transcribed: %s\n", transcription.reason.c_str());
    switch (transcription.outcome) {
    case Transcription::Outcome::noSpeech:
        sendError(response, 422, "no_speech", "No speech was heard in the take.");
        return;
    case Transcription::Outcome::failed:
        sendError(response, 500, "transcription_failed", "The transcription failed; try again.");
        return;
    case Transcription::Outcome::busy:
        sendError(response, 429, "busy", "Too many takes at once; try again in a moment.");
        return;
    case Transcription::Outcome::unavailable:
        sendError(response, 503, "dictation_unavailable", "Speech recognition is not available right now.");
        return;
    case Transcription::Outcome::text: break;
    }
    // The stored dictation, not the one built here, is sent back, so the answer matches what a
    // repeat of the id would get.
    const Dictation stored = storage_.storeDictation(
        account.id, Dictation{id, client, transcription.text, wordCount(transcription.text), duration});
    sendJson(response, 200, dictationJson(stored));
}

// Answers the body as a JSON object, or sends the error itself and answers nothing, so callers
// only return.
std::optional<QJsonObject> ApiRoutes::jsonBody(const httplib::Request& request, httplib::Response& response,
                                               const httplib::ContentReader& body) {
    // A wrong type is refused before any of the body is read.
    if (!http::hasContentType(request, "application/json")) {
        http::drainBody(body);
        sendUploadError(response, 415, "unsupported_media_type", "Send a JSON body (application/json).");
        return std::nullopt;
    }
    std::string bytes;
    // Bodies over 64 KiB are refused with 413; the size check comes before test controls are told
    // of the body.
    const auto read = http::readBody(body, bytes, smallJsonLimit);
    if (read == http::BodyRead::tooLarge) {
        sendUploadError(response, 413, "too_large", "The JSON body is too large.");
        return std::nullopt;
    }
    if (testControls_) testControls_->noteBody(bytes, true);
    auto object = http::parseJsonObject(bytes);
    // A body cut short fails here even if its bytes happen to parse.
    if (read != http::BodyRead::complete || !object) {
        sendUploadError(response, 400, "invalid_request", "The body is not a JSON object.");
        return std::nullopt;
    }
    return object;
}

// Checks every field of the opening request, then the media type and size, then a declared
// fingerprint against finished jobs, and only then creates the upload.
void ApiRoutes::openUpload(const Account& account, const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& body) {
    const auto open = jsonBody(request, response, body);
    if (!open) return;
    auto invalid = [&](const std::string& why) { sendUploadError(response, 400, "invalid_request", why); };

    const QJsonValue filename = open->value("filename");
    // Clients cut titles to 120 user-perceived characters, which for emoji
    // sequences can be ten times as many UTF-16 units.
    if (!filename.isString() || filename.toString().trimmed().isEmpty() || filename.toString().size() > maxFilenameLength)
        return invalid("filename must be a non-empty text of at most " + std::to_string(maxFilenameLength) + " characters.");
    const QJsonValue mimeType = open->value("mimeType");
    if (!mimeType.isString()) return invalid("mimeType must be a text.");
    // The size must pass byteCount: a whole number from 0 up to 9.0e15.
    const auto size = byteCount(open->value("size"));
    if (!size) return invalid("size must be a whole number of bytes.");
    const QJsonValue recordedAt = open->value("recordedAt");
    // The date must parse as ISO 8601; it is stored as the text the client sent.
    if (!recordedAt.isString() || !QDateTime::fromString(recordedAt.toString(), Qt::ISODate).isValid())
        return invalid("recordedAt must be an ISO 8601 date-time.");
    const QJsonValue client = open->value("client");
    if (!client.isString() || client.toString().isEmpty()) return invalid("client must be a non-empty text.");
    const QJsonValue fingerprint = open->value("contentFingerprint");
    // The fingerprint may be left out, but if present it must pass isFingerprint.
    if (!fingerprint.isUndefined() && !(fingerprint.isString() && isFingerprint(fingerprint.toString().toStdString())))
        return invalid("contentFingerprint must be 64 lower-case hexadecimal digits.");

    // Media types are compared lower-cased, and video/ is taken as well as audio/.
    const QString mime = mimeType.toString().toLower();
    if (!mime.startsWith("audio/") && !mime.startsWith("video/")) {
        sendUploadError(response, 415, "unsupported_media_type", "Only audio recordings can be transcribed.");
        return;
    }
    // The declared size alone decides; chunks are later held to it.
    if (*size > options_.maxUploadBytes) {
        sendUploadError(response, 413, "too_large",
                  "The recording is larger than " + std::to_string(options_.maxUploadBytes) + " bytes.");
        return;
    }
    // With no fingerprint the text is empty and no duplicate lookup is made.
    const std::string declared = fingerprint.toString().toStdString();
    if (!declared.empty()) {
        // A recording this account has already turned into a job answers that job with 200 and
        // creates no upload.
        if (auto existing = storage_.jobWithFingerprint(account.id, declared)) {
            sendJson(response, 200, {{"duplicate", true}, {"jobId", QString::fromStdString(existing->id)}});
            return;
        }
    }
    // The upload starts with 0 bytes received and no job.
    Upload upload{http::newId(), account.id, filename.toString().toStdString(), mime.toStdString(), *size,
                  recordedAt.toString().toStdString(), client.toString().toStdString(), declared, 0, {}};
    {
        // The part file is created empty, or emptied, and closed at the end of this block before
        // the record exists, so a stored upload always has a part file to stat.
        FileHandle part(::open(uploadPartFile(dataDirectory_, upload.id).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (part.get() < 0) {
            sendUploadError(response, 500, "storage_failed", "The service cannot store the upload right now.");
            return;
        }
    }
    // The new id and the chunk size the client should use come back with 201.
    storage_.createUpload(upload);
    sendJson(response, 201, {{"id", QString::fromStdString(upload.id)}, {"chunkSize", qint64(options_.chunkSizeHint)}});
}

// Sends the 404 itself when it answers nothing.
std::optional<Upload> ApiRoutes::ownUpload(const Account& account, const std::string& id, httplib::Response& response) {
    auto upload = storage_.upload(id);
    // Another account's upload is as unknown as one that never existed.
    if (!upload || upload->accountId != account.id) {
        sendUploadError(response, 404, "not_found", "There is no such upload.");
        return std::nullopt;
    }
    return upload;
}

// Every call first drops entries whose mutex no request holds any more, so the map holds only ids
// in use; then it answers the live mutex for the id or makes a new one. Two requests for one id at
// once get the same mutex.
std::shared_ptr<std::mutex> ApiRoutes::uploadLock(const std::string& id) {
    std::lock_guard lock(uploadLocksMutex_);
    for (auto it = uploadLocks_.begin(); it != uploadLocks_.end();) {
        it = it->second.expired() ? uploadLocks_.erase(it) : std::next(it);
    }
    auto& slot = uploadLocks_[id];
    auto mutex = slot.lock();
    // Assigning the shared pointer to the slot keeps only a weak reference in the map; the
    // caller's copy keeps the mutex alive.
    if (!mutex) slot = mutex = std::make_shared<std::mutex>();
    return mutex;
}

// The smaller of the stored count and the part file's size: stored 5 MiB with a 4 MiB file answers
// 4 MiB. A part file that cannot be stat'ed answers 0.
std::int64_t ApiRoutes::receivedBytes(const Upload& upload) const {
    struct stat status{};
    if (::stat(uploadPartFile(dataDirectory_, upload.id).c_str(), &status) != 0) return 0;
    return std::min<std::int64_t>(upload.received, status.st_size);
}

// The per-upload lock is held for the whole chunk, reading the body included, so the offset check
// and the writes of one chunk never interleave with another's for the same id.
void ApiRoutes::receiveChunk(const Account& account, const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& body) {
    const std::string id = request.matches[1];
    const auto lock = uploadLock(id);
    std::lock_guard guard(*lock);
    const auto upload = ownUpload(account, id, response);
    if (!upload) return http::drainBody(body);
    // An upload that already has a job takes no more bytes.
    if (!upload->jobId.empty()) {
        http::drainBody(body);
        sendUploadError(response, 409, "already_completed", "This upload is already complete.");
        return;
    }
    // The offset must parse as a byte number; it is then required to equal the received count
    // exactly.
    const std::optional<std::int64_t> parsedOffset = http::byteNumber(request.get_param_value("offset"));
    if (!parsedOffset) {
        http::drainBody(body);
        sendUploadError(response, 400, "invalid_request", "The query needs the chunk's byte offset.");
        return;
    }
    const std::int64_t offset = *parsedOffset;
    // A chunk with no Content-Type is accepted; one that has it must say application/octet-stream.
    if (request.has_header("Content-Type") && !http::hasContentType(request, "application/octet-stream")) {
        http::drainBody(body);
        sendUploadError(response, 415, "unsupported_media_type", "Send chunks as application/octet-stream.");
        return;
    }
    // The mismatch answer carries "received", the offset the client must resume at.
    const std::int64_t received = receivedBytes(*upload);
    if (offset != received) {
        http::drainBody(body);
        sendUploadError(response, 409, "offset_mismatch",
                  "The next chunk starts at byte " + std::to_string(received) + ".", {{"received", qint64(received)}});
        return;
    }
    // These two checks only apply when Content-Length is given; a body without it is held to the
    // size while it streams.
    const auto declaredLength = http::contentLength(request);
    if (declaredLength && *declaredLength > options_.maxChunkBytes()) {
        http::drainBody(body);
        sendUploadError(response, 413, "too_large", "A chunk may hold at most " + std::to_string(options_.maxChunkBytes()) + " bytes.");
        return;
    }
    // With size 10 MiB, offset 9 MiB and a declared 2 MiB, 11 MiB passes the size and the chunk is
    // refused before any write.
    if (declaredLength && offset + *declaredLength > upload->size) {
        http::drainBody(body);
        sendUploadError(response, 413, "too_large", "The chunk goes past the size the upload was opened with.");
        return;
    }

    // No truncation: the chunk is written at its offset into what the earlier chunks left.
    FileHandle part(::open(uploadPartFile(dataDirectory_, id).c_str(), O_WRONLY | O_CREAT, 0600));
    // Chunks stream to disk through one buffer: few large writes, no copy of the body.
    std::string buffer;
    // Capacity is at least 1 MiB; pieces smaller than that collect here, pieces of that size or
    // more are written directly.
    buffer.reserve(std::size_t(1) << 20);
    std::int64_t written = 0;
    bool writeFailed = part.get() < 0;
    bool overflow = false;
    // Writes what the buffer holds at the next position and counts it only if the write succeeded;
    // the buffer is emptied either way.
    auto flush = [&] {
        if (!writeFailed && !buffer.empty()) {
            writeFailed = !writeAll(part.get(), buffer.data(), buffer.size(), offset + written);
            if (!writeFailed) written += std::int64_t(buffer.size());
        }
        buffer.clear();
    };
    std::int64_t bodyBytes = 0;
    // The reader keeps returning true after an overflow or write failure, so the rest of the body
    // is still consumed, only counted and dropped.
    const bool complete = body([&](const char* data, std::size_t length) {
        bodyBytes += std::int64_t(length);
        if (overflow || writeFailed) return true;
        // Counts buffered bytes too: with 300 KiB of room left before the size, a piece that would
        // pass it sets overflow and neither it nor anything after is kept.
        if (offset + written + std::int64_t(buffer.size() + length) > upload->size) {
            overflow = true;
            return true;
        }
        // With 800 KiB buffered and a 300 KiB piece, the 800 KiB is written first and the piece
        // starts a fresh buffer.
        if (buffer.size() + length > buffer.capacity()) flush();
        if (length >= buffer.capacity()) {
            writeFailed = !writeAll(part.get(), data, length, offset + written);
            if (!writeFailed) written += std::int64_t(length);
        } else {
            buffer.append(data, length);
        }
        return true;
    });
    // Writes the last partial buffer before the count is stored.
    flush();
    if (testControls_) testControls_->noteBodySize(bodyBytes);
    // Whatever reached the disk counts, even from a chunk cut short: the client
    // resumes from "received".
    storage_.setReceived(id, offset + written);
    // A write failure is reported before an overflow, and an overflow before a cut body; each
    // answer but the overflow's carries the received offset.
    if (writeFailed) {
        sendUploadError(response, 500, "storage_failed", "The service could not store the chunk.", {{"received", qint64(offset + written)}});
    } else if (overflow) {
        sendUploadError(response, 413, "too_large", "The chunk goes past the size the upload was opened with.");
    } else if (!complete) {
        sendUploadError(response, 400, "invalid_request", "The chunk arrived incomplete.", {{"received", qint64(offset + written)}});
    } else {
        sendJson(response, 200, {{"received", qint64(offset + written)}});
    }
}

// The JSON body is read before the lock is taken, so a slow body does not hold up chunks of the
// same upload.
void ApiRoutes::completeUpload(const Account& account, const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& body) {
    const std::string id = request.matches[1];
    const auto complete = jsonBody(request, response, body);
    if (!complete) return;
    // The client's size must match the one the upload was opened with.
    const auto size = byteCount(complete->value("size"));
    if (!size) {
        sendUploadError(response, 400, "invalid_request", "size must be a whole number of bytes.");
        return;
    }
    const auto lock = uploadLock(id);
    std::lock_guard guard(*lock);
    const auto upload = ownUpload(account, id, response);
    if (!upload) return;
    // The size is compared before the repeated-completion check, so a second completion with a
    // wrong size is refused too.
    if (*size != upload->size) {
        sendUploadError(response, 400, "size_mismatch",
                  "The upload was opened for " + std::to_string(upload->size) + " bytes, not " + std::to_string(*size) + ".");
        return;
    }
    // Completing twice (a reply lost on the way) answers the same job.
    if (!upload->jobId.empty()) {
        sendJson(response, 200, {{"id", QString::fromStdString(upload->jobId)}});
        return;
    }
    // Bytes are counted as receivedBytes gives them, so a stored count above the file's size does
    // not pass as complete.
    const std::int64_t received = receivedBytes(*upload);
    if (received != upload->size) {
        sendUploadError(response, 409, "incomplete",
                  "Only " + std::to_string(received) + " of " + std::to_string(upload->size) + " bytes have arrived.",
                  {{"received", qint64(received)}});
        return;
    }
    const auto part = uploadPartFile(dataDirectory_, id);
    // A part file that cannot be read gives an empty fingerprint, which fails any declared one.
    const std::string computed = fileFingerprint(part).value_or("");
    // Without a declared fingerprint the computed one is still recorded on the job.
    if (!upload->contentFingerprint.empty() && computed != upload->contentFingerprint) {
        sendUploadError(response, 422, "fingerprint_mismatch",
                  "The bytes received do not match the recording's fingerprint; send it again.");
        return;
    }
    // The job starts in the received state with the upload's name, size and recording date.
    MeetingJob job{http::newId(), account.id, id, upload->filename, upload->size, computed, jobState::received,
                   0, 0, {}, upload->recordedAt};
    std::error_code error;
    const auto destination = meetingFile(dataDirectory_, job.id);
    // The part file becomes the meeting file before storage records the job; if the rename fails,
    // nothing is recorded and the upload can be completed again.
    std::filesystem::rename(part, destination, error);
    if (error) {
        sendUploadError(response, 500, "storage_failed", "The service could not store the recording.");
        return;
    }
    // If storage throws, the file goes back to its part path and the exception carries on, so the
    // upload is left as it was before completion.
    try {
        storage_.completeUpload(id, job);
    } catch (...) {
        // The same error code is reused and its result is not checked before rethrowing.
        std::filesystem::rename(destination, part, error);
        throw;
    }
    // The length, for the meeting list while the job waits; a file that
    // cannot be read fails its job once a worker takes it.
    if (auto opened = AudioStream::open(destination); auto* stream = std::get_if<std::unique_ptr<AudioStream>>(&opened))
        storage_.setJobDuration(job.id, (*stream)->declaredSeconds());
    // Submitted only after the job and its file are both in place, so a worker never picks up a
    // job without its recording.
    jobs_.submit(job.id);
    sendJson(response, 200, {{"id", QString::fromStdString(job.id)}});
}

} // namespace tandemo::service
