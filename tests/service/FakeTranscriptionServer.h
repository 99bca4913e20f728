#pragma once

#include <QString>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandemo::testing {

// A small server of the /v1/audio/transcriptions multipart API on a free
// loopback port, in the test's own process: it answers what the test queued
// (by default {"text": "Fake transcription."}) and keeps what it received.
class FakeTranscriptionServer {
public:
    struct Answer {
        int status = 200;
        std::string body = R"({"text": "Fake transcription."})";
        std::string contentType = "application/json";
        int delayMs = 0;   // waits first (a slow server)
        bool drop = false; // closes the connection without answering
    };

    // One request as the server parsed it.
    struct Received {
        std::string path;
        std::string authorization;
        std::string model;
        std::string responseFormat;
        std::string fileName;
        std::string fileType;
        std::string file;
    };

    FakeTranscriptionServer();
    ~FakeTranscriptionServer();
    FakeTranscriptionServer(const FakeTranscriptionServer&) = delete;
    FakeTranscriptionServer& operator=(const FakeTranscriptionServer&) = delete;

    // http://127.0.0.1:PORT
    QString url() const;
    void queue(Answer answer);
    std::vector<Received> received() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::deque<Answer> answers_;
    std::vector<Received> received_;
};

} // namespace tandemo::testing
