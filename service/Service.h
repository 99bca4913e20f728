#pragma once

#include "ApiRoutes.h"
#include "ServiceOptions.h"
#include "Storage.h"
#include "TestControls.h"
#include "Transcriber.h"
#include "WebPages.h"

#include <httplib.h>

#include <memory>

namespace tandemo::service {

// The whole service over one data folder: storage, transcriber, web pages,
// API routes and, in test mode, the test controls. Throws StorageError when
// the data folder cannot be used.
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

    ServiceOptions options_;
    Storage storage_;
    std::string transcriberProblem_; // before the transcriber, which sets it while being made
    std::unique_ptr<Transcriber> transcriber_;
    std::unique_ptr<TestControls> testControls_;
    ApiRoutes api_;
    WebPages pages_;
};

} // namespace tandemo::service
