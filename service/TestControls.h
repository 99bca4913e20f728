#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <httplib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tandemo::service {

class Storage;
class TestTranscriber;

// The controls a service started with --test-mode offers under /_test/ (see
// README.md): queued transcripts, scripted answers per route, and a record of
// what the service received. Without --test-mode none of this exists.
class TestControls {
public:
    // `transcriber` is the test transcriber when it is the one in use, else null.
    TestControls(std::filesystem::path dataDirectory, Storage& storage, TestTranscriber* transcriber);

    void install(httplib::Server& server);

    // Called before every route outside /_test/: records the request and, when
    // a scripted answer is due for it, applies it. Answers true when the
    // request was answered (or dropped) here and the route must not run.
    bool intercept(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* body);
    // Adds what the route read of the body to the current request's record.
    void noteBody(std::string_view body, bool isJson);
    void noteBodySize(std::int64_t size);

private:
    struct ScriptedAnswer {
        int status = 0; // 0: let the route answer (after the delay)
        std::string body;
        std::string contentType;
        std::chrono::milliseconds delay{0};
        bool drop = false;
    };
    struct Script {
        std::string method;
        std::string pathPattern; // "*" stands for one path segment
        std::deque<ScriptedAnswer> answers;
    };

    static bool pathMatches(const std::string& pattern, const std::string& path);

    void addTranscripts(const httplib::Request& request, httplib::Response& response);
    void addScript(const httplib::Request& request, httplib::Response& response);
    void listRequests(httplib::Response& response);
    void uploadBytes(const httplib::Request& request, httplib::Response& response);
    void reset(httplib::Response& response);

    std::filesystem::path dataDirectory_;
    Storage& storage_;
    TestTranscriber* transcriber_;
    std::mutex mutex_;
    std::vector<Script> scripts_;
    QJsonArray requests_;
};

} // namespace tandemo::service
