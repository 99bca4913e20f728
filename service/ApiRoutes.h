#pragma once

#include "ServiceOptions.h"
#include "Storage.h"

#include <QJsonObject>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace tandemo::service {

class MeetingJobs;
class TestControls;
class Transcriber;

// The application's endpoints: the dictation endpoint and the resumable
// meeting upload (open, chunk at an offset, complete). Every route answers
// 401 without a live session and uses the JSON error envelope.
class ApiRoutes {
public:
    // `testControls` is null unless the service runs in test mode.
    ApiRoutes(const ServiceOptions& options, Storage& storage, Transcriber& transcriber, MeetingJobs& jobs,
              TestControls* testControls);

    void dictate(const Account& account, const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& body);
    void openUpload(const Account& account, const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& body);
    void receiveChunk(const Account& account, const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& body);
    void completeUpload(const Account& account, const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& body);

private:
    // The upload, when it exists and belongs to the account; else answers 404.
    std::optional<Upload> ownUpload(const Account& account, const std::string& id, httplib::Response& response);
    // Serialises the requests of one upload.
    std::shared_ptr<std::mutex> uploadLock(const std::string& id);
    // Bytes of the upload safely on disk: what the database says, never more
    // than the part file holds.
    std::int64_t receivedBytes(const Upload& upload) const;
    // Reads a small JSON body; answers the error itself when there is none.
    std::optional<QJsonObject> jsonBody(const httplib::Request& request, httplib::Response& response,
                                        const httplib::ContentReader& body);

    const ServiceOptions& options_;
    std::filesystem::path dataDirectory_;
    Storage& storage_;
    Transcriber& transcriber_;
    MeetingJobs& jobs_;
    TestControls* testControls_;
    std::atomic<int> dictationsRunning_{0};
    std::mutex uploadLocksMutex_;
    std::map<std::string, std::weak_ptr<std::mutex>> uploadLocks_;
};

} // namespace tandemo::service
