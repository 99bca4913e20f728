#pragma once

#include "ApiRoutes.h"
#include "MeetingJobs.h"
#include "ServiceOptions.h"
#include "Storage.h"
#include "TestControls.h"
#include "Transcriber.h"
#include "WebPages.h"

#include <httplib.h>

#include <memory>

namespace tandemo::service {

// The whole service over one data folder: storage, transcriber, meeting
// jobs, web pages, API routes and, in test mode, the test controls. Throws
// StorageError when the data folder cannot be used, or another service
// already uses it.
class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    // Registers every route on `server` and sets its limits.
    void install(httplib::Server& server);

    // Empty when the transcriber is ready, else why it is not (the service
    // still runs and answers dictations with "dictation_unavailable").
    std::string transcriberProblem() const;

private:
    using Route = std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader*)>;
    using AccountRoute = std::function<void(const Account&, const httplib::Request&, httplib::Response&,
                                            const httplib::ContentReader&)>;

    // Wraps a route with what every request gets: test-mode recording and
    // scripted answers.
    httplib::Server::Handler plain(Route route);
    httplib::Server::HandlerWithContentReader withBody(Route route);
    // An API route that needs a live session (401 with the JSON envelope otherwise).
    Route signedIn(AccountRoute route);
    std::optional<Account> sessionAccount(const httplib::Request& request);

    // Held for the service's life: one service per data folder, so no job
    // is ever run by two.
    struct FolderLock {
        explicit FolderLock(const std::string& directory);
        ~FolderLock();
        int descriptor = -1;
    };

    ServiceOptions options_;
    FolderLock folderLock_;
    Storage storage_;
    std::string transcriberProblem_; // before the transcriber, which sets it while being made
    std::unique_ptr<Transcriber> transcriber_;
    std::unique_ptr<TestControls> testControls_;
    MeetingJobs jobs_;
    ApiRoutes api_;
    WebPages pages_;
};

} // namespace tandemo::service
