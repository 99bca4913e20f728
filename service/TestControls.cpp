/*
 * Test hooks for the HTTP service. install registers /_test/ routes that queue transcriber
 * answers, add scripted answers per route, list or clear the recorded requests, return an upload's
 * stored bytes, and reset everything. Every other route calls intercept first: it appends a JSON
 * record of the request and takes the next answer of the first matching script. The route then
 * calls noteBody or noteBodySize on the same thread, which finds that record through a
 * thread-local index. Scripts and the request log share one mutex, and the delay, drop and reply
 * happen outside it, so a slow scripted answer does not hold up other requests.
 */
#include "TestControls.h"

#include "HttpSupport.h"
#include "Storage.h"
#include "Transcriber.h"

#include <QJsonDocument>

#include <fstream>
#include <sstream>
#include <thread>

namespace tandemo::service {
namespace {

// The record of the request this thread is handling, for noteBody().
thread_local qsizetype currentRecord = -1;

// delayMs is read as a double, truncated and clamped at zero: missing or negative gives 0 ms, and
// 250.7 gives 250 ms.
std::chrono::milliseconds delayOf(const QJsonObject& object) {
    return std::chrono::milliseconds(std::max<qint64>(0, qint64(object.value("delayMs").toDouble())));
}

// On a body that is not a JSON object the 400 is already written, so callers only return when this
// is empty.
std::optional<QJsonObject> jsonBody(const httplib::Request& request, httplib::Response& response) {
    auto body = http::parseJsonObject(request.body);
    if (!body) http::sendError(response, 400, "invalid_request", "The body is not a JSON object.");
    return body;
}

} // namespace

TestControls::TestControls(std::filesystem::path dataDirectory, Storage& storage, TestTranscriber* transcriber)
    : dataDirectory_(std::move(dataDirectory)), storage_(storage), transcriber_(transcriber) {}

void TestControls::install(httplib::Server& server) {
    using namespace httplib;
    server.Post("/_test/transcripts", [this](const Request& request, Response& response) {
        addTranscripts(request, response);
    });
    server.Post("/_test/scripts", [this](const Request& request, Response& response) { addScript(request, response); });
    server.Get("/_test/requests", [this](const Request&, Response& response) { listRequests(response); });
    // Empties the request log but keeps the scripts and the queued transcripts.
    server.Delete("/_test/requests", [this](const Request&, Response& response) {
        std::lock_guard lock(mutex_);
        requests_ = {};
        http::sendJson(response, 200, {});
    });
    server.Get(R"(/_test/uploads/([0-9a-f-]+))", [this](const Request& request, Response& response) {
        uploadBytes(request, response);
    });
    server.Post("/_test/reset", [this](const Request&, Response& response) { reset(response); });
}

bool TestControls::pathMatches(const std::string& pattern, const std::string& path) {
    std::size_t p = 0;
    std::size_t s = 0;
    while (p < pattern.size() && s < path.size()) {
        if (pattern[p] == '*') {
            while (s < path.size() && path[s] != '/') ++s;
            ++p;
        } else if (pattern[p++] != path[s++]) {
            return false;
        }
    }
    return p == pattern.size() && s == path.size();
}

bool TestControls::intercept(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader* body) {
    std::optional<ScriptedAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        QJsonObject query;
        for (const auto& [name, value] : request.params) query.insert(QString::fromStdString(name), QString::fromStdString(value));
        QJsonObject headers;
        for (const auto& [name, value] : request.headers) {
            // Only what the client sent, not what the server adds.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            headers.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        requests_.append(QJsonObject{{"method", QString::fromStdString(request.method)},
                                     {"path", QString::fromStdString(request.path)},
                                     {"query", query},
                                     {"headers", headers},
                                     {"bodySize", 0}});
        // Stored per thread so that noteBody, called later by the route on this thread, updates
        // this record.
        currentRecord = requests_.size() - 1;
        // Scripts are tried in the order they were added. An exhausted script is skipped, so a
        // later script for the same route takes over once the earlier one's answers run out.
        for (auto& script : scripts_) {
            if (script.method == request.method && pathMatches(script.pathPattern, request.path) && !script.answers.empty()) {
                answer = std::move(script.answers.front());
                script.answers.pop_front();
                break;
            }
        }
    }
    if (!answer) return false;
    // The sleep runs after the lock is released, so other requests are recorded and answered
    // meanwhile.
    std::this_thread::sleep_for(answer->delay);
    // A dropped connection gets no response at all, and the route must not run either.
    if (answer->drop) {
        http::dropConnection(request);
        return true;
    }
    // Status 0 means a delay-only answer: after the sleep the route answers as usual.
    if (answer->status == 0) return false;
    // The route that would read the body will not run, so the body is read off here before the
    // scripted reply is sent.
    if (body) http::drainBody(*body);
    response.status = answer->status;
    if (!answer->body.empty()) response.set_content(answer->body, answer->contentType);
    return true;
}

void TestControls::noteBody(std::string_view body, bool isJson) {
    std::lock_guard lock(mutex_);
    if (currentRecord < 0 || currentRecord >= requests_.size()) return;
    QJsonObject record = requests_.at(currentRecord).toObject();
    record.insert("bodySize", qint64(body.size()));
    // Parsed as a JSON object; a body that is not one is recorded as an empty object.
    if (isJson) record.insert("json", QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size()))).object());
    requests_.replace(currentRecord, record);
}

void TestControls::noteBodySize(std::int64_t size) {
    std::lock_guard lock(mutex_);
    if (currentRecord < 0 || currentRecord >= requests_.size()) return;
    QJsonObject record = requests_.at(currentRecord).toObject();
    record.insert("bodySize", qint64(size));
    requests_.replace(currentRecord, record);
}

void TestControls::addTranscripts(const httplib::Request& request, httplib::Response& response) {
    const auto body = jsonBody(request, response);
    if (!body) return;
    if (!transcriber_) {
        http::sendError(response, 409, "not_test_transcriber", "The service runs with another transcriber.");
        return;
    }
    // A missing outcome defaults to "text".
    const QString outcome = body->value("outcome").toString("text");
    TestTranscriber::QueuedAnswer answer{{}, delayOf(*body)};
    if (outcome == "text") answer.transcription = Transcription::of(body->value("text").toString().toStdString());
    else if (outcome == "no_speech") answer.transcription = Transcription::noSpeech();
    else if (outcome == "failed") answer.transcription = Transcription::failure(body->value("reason").toString("scripted failure").toStdString());
    else if (outcome == "busy") answer.transcription = Transcription::busy(body->value("reason").toString("scripted busy").toStdString());
    else {
        http::sendError(response, 400, "invalid_request", "outcome is text, no_speech, failed or busy.");
        return;
    }
    // At least one copy is queued, so a count of 0 or less still queues one. Each copy carries the
    // same transcription and delay.
    const int count = std::max(1, body->value("count").toInt(1));
    for (int i = 0; i < count; ++i) transcriber_->enqueue(answer);
    http::sendJson(response, 200, {{"queued", count}});
}

void TestControls::addScript(const httplib::Request& request, httplib::Response& response) {
    const auto body = jsonBody(request, response);
    if (!body) return;
    // The method is uppercased so that "post" matches a request whose method is "POST".
    Script script{body->value("method").toString().toUpper().toStdString(), body->value("path").toString().toStdString(), {}};
    if (script.method.empty() || script.pathPattern.empty() || !body->value("answers").isArray()) {
        http::sendError(response, 400, "invalid_request", "A script needs method, path and answers.");
        return;
    }
    for (const auto& item : body->value("answers").toArray()) {
        const QJsonObject object = item.toObject();
        ScriptedAnswer answer;
        // A missing status gives 0, an answer that only delays or drops.
        answer.status = object.value("status").toInt(0);
        answer.delay = delayOf(object);
        answer.drop = object.value("drop").toBool(false);
        const QJsonValue content = object.value("body");
        // A string body is sent as given, with text/html by default. An object or array is sent as
        // compact JSON, with application/json by default. Any other value leaves the body empty,
        // so only the status is sent.
        if (content.isString()) {
            answer.body = content.toString().toStdString();
            answer.contentType = object.value("contentType").toString("text/html").toStdString();
        } else if (content.isObject() || content.isArray()) {
            answer.body = (content.isObject() ? QJsonDocument(content.toObject()) : QJsonDocument(content.toArray()))
                              .toJson(QJsonDocument::Compact)
                              .toStdString();
            answer.contentType = object.value("contentType").toString("application/json").toStdString();
        }
        script.answers.push_back(std::move(answer));
    }
    // Parsing happens before the lock is taken; only the append to scripts_ is guarded.
    std::lock_guard lock(mutex_);
    const auto count = script.answers.size();
    scripts_.push_back(std::move(script));
    http::sendJson(response, 200, {{"scripted", qint64(count)}});
}

void TestControls::listRequests(httplib::Response& response) {
    std::lock_guard lock(mutex_);
    http::sendJson(response, 200, {{"requests", requests_}});
}

void TestControls::uploadBytes(const httplib::Request& request, httplib::Response& response) {
    // matches[1] is the id captured by the route's pattern, which allows only hex digits and
    // dashes.
    const auto upload = storage_.upload(request.matches[1]);
    if (!upload) {
        http::sendError(response, 404, "not_found", "No such upload.");
        return;
    }
    // Until the upload completes its bytes are in the part file; after that, they are in the
    // meeting file of its job.
    const auto file = upload->jobId.empty() ? uploadPartFile(dataDirectory_, upload->id)
                                            : meetingFile(dataDirectory_, upload->jobId);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // If the file cannot be opened, nothing is copied and the reply is an empty 200 body.
    bytes << in.rdbuf();
    response.set_content(bytes.str(), "application/octet-stream");
}

// Clears scripts, the request log and queued transcripts. Storage and files on disk are left as
// they are.
void TestControls::reset(httplib::Response& response) {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    requests_ = {};
    if (transcriber_) transcriber_->clear();
    http::sendJson(response, 200, {});
}

} // namespace tandemo::service
