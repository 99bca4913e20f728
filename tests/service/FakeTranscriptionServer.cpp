/*
 * Serves a fake transcription API from a background thread on a loopback port, answering each POST
 * with the next queued Answer or a default one. The handler records each request's path,
 * Authorization header and multipart fields, then takes an answer, waits out its delay and either
 * replies or drops the connection. The mutex guards both lists and the stop flag, so a test can
 * queue answers and read requests from its own thread.
 */
#include "FakeTranscriptionServer.h"

#include "HttpSupport.h"

#include <chrono>

namespace tandemo::testing {

FakeTranscriptionServer::FakeTranscriptionServer() {
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
    // The system picks a free port, and url() reports it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1)); // its own thread starting
}

FakeTranscriptionServer::~FakeTranscriptionServer() {
    {
        // Setting the flag under the mutex keeps a waiting handler from missing it between its
        // predicate check and its sleep.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_.stop();
    thread_.join();
}

QString FakeTranscriptionServer::url() const { return QString("http://127.0.0.1:%1").arg(port_); }

void FakeTranscriptionServer::queue(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<FakeTranscriptionServer::Received> FakeTranscriptionServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeTranscriptionServer::handle(const httplib::Request& request, httplib::Response& response) {
    Received got{request.path, request.get_header_value("Authorization"), {}, {}, {}, {}, {}};
    if (request.has_file("model")) got.model = request.get_file_value("model").content;
    if (request.has_file("response_format")) got.responseFormat = request.get_file_value("response_format").content;
    if (request.has_file("file")) {
        const auto file = request.get_file_value("file");
        got.fileName = file.filename;
        got.fileType = file.content_type;
        got.file = file.content;
    }
    std::unique_lock lock(mutex_);
    received_.push_back(std::move(got));
    Answer answer;
    // With nothing queued, a default Answer gives 200 and the default JSON text.
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    // Returns after delayMs, or as soon as the destructor sets stopped_, so a long delay does not
    // hold up the join.
    stopping_.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopped_; });
    lock.unlock();
    if (answer.drop) {
        tandemo::service::http::dropConnection(request);
        return;
    }
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType);
}

} // namespace tandemo::testing
