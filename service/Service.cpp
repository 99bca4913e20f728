/*
 * Builds the service over one data folder and wires its HTTP routes. Construction follows the
 * member order declared in Service. The folder lock is taken before the database opens. The
 * transcriber is made while it writes its problem into transcriberProblem_. The jobs, API routes
 * and pages get references to storage and the transcriber. install then registers handlers: each
 * is wrapped by plain or withBody so test controls see every request first, and API routes that
 * need a session cookie are also wrapped by signedIn.
 */
#include "Service.h"

#include "HttpSupport.h"
#include "OpenAiTranscriber.h"
#include "PocketsphinxTranscriber.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace tandemo::service {
namespace {

// The database sits inside the data folder as service.sqlite3, next to service.lock.
std::filesystem::path databaseFile(const std::string& directory) {
    return std::filesystem::path(directory) / "service.sqlite3";
}

// Any name other than "test" and "openai-compatible" falls through to pocketsphinx. The test
// transcriber leaves problem untouched, so it stays empty. For pocketsphinx, with
// --meeting-workers 2 the pool may hold up to 3 decoders.
std::unique_ptr<Transcriber> makeTranscriber(const ServiceOptions& options, std::string& problem) {
    if (options.transcriber == "test") return std::make_unique<TestTranscriber>();
    if (options.transcriber == "openai-compatible") {
        auto transcriber = std::make_unique<OpenAiTranscriber>(options.transcriberUrl, options.transcriberModel,
                                                               options.transcriberKey);
        problem = transcriber->setupProblem();
        return transcriber;
    }
    // One decoder per meeting worker and one more, so a dictation never
    // waits for a meeting.
    auto transcriber = std::make_unique<PocketsphinxTranscriber>(
        options.pocketsphinxModel.empty() ? std::filesystem::path(TANDEMO_POCKETSPHINX_MODEL)
                                          : std::filesystem::path(options.pocketsphinxModel),
        options.meetingWorkers + 1);
    // loadFailure is empty when the model loaded, so problem stays empty on success.
    problem = transcriber->loadFailure();
    return transcriber;
}

// Largest sign-in form read, 8 KiB. A longer body leaves the form empty.
constexpr std::size_t formLimit = 8 * 1024;
constexpr std::size_t workerThreads = 48;

} // namespace

// create_directories makes the data folder on first start. With LOCK_NB, flock fails at once
// instead of waiting when another process holds the lock. The lock lasts while the descriptor is
// open, which is until the destructor. O_CLOEXEC keeps child processes from inheriting it.
Service::FolderLock::FolderLock(const std::string& directory) {
    std::filesystem::create_directories(directory);
    const auto file = std::filesystem::path(directory) / "service.lock";
    descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) throw StorageError("cannot open " + file.string());
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        throw StorageError("another tandemo-service is using this data folder");
    }
}

// Closing the descriptor releases the flock, so a later service can take the folder.
Service::FolderLock::~FolderLock() { ::close(descriptor); }

// Members are initialised in declaration order, not the order written here. That order puts
// transcriberProblem_ before transcriber_, so makeTranscriber can write into it. The dynamic_cast
// gives null unless the transcriber is a TestTranscriber, so test mode with another transcriber
// hands TestControls no transcriber.
Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      folderLock_(options_.dataDirectory),
      storage_(databaseFile(options_.dataDirectory)),
      transcriberProblem_(),
      transcriber_(makeTranscriber(options_, transcriberProblem_)),
      testControls_(options_.testMode ? std::make_unique<TestControls>(options_.dataDirectory, storage_,
                                                                        dynamic_cast<TestTranscriber*>(transcriber_.get()))
                                      : nullptr),
      jobs_(options_, storage_, *transcriber_),
      api_(options_, storage_, *transcriber_, jobs_, testControls_.get()),
      pages_(options_, storage_, jobs_) {}

Service::~Service() = default;

std::string Service::transcriberProblem() const { return transcriberProblem_; }

// Storage answers nullopt for an empty, unknown or expired token, so every signed-in check reduces
// to this one lookup.
std::optional<Account> Service::sessionAccount(const httplib::Request& request) {
    return storage_.accountForSession(http::cookieValue(request, "session"));
}

// GET handlers have no content reader, so plain passes a null body. When the test controls
// intercept a request, they answer it and the route is skipped.
httplib::Server::Handler Service::plain(Route route) {
    return [this, route = std::move(route)](const httplib::Request& request, httplib::Response& response) {
        if (testControls_ && testControls_->intercept(request, response, nullptr)) return;
        route(request, response, nullptr);
    };
}

// Same as plain, but hands the body reader through so the route reads or drains the body itself.
httplib::Server::HandlerWithContentReader Service::withBody(Route route) {
    return [this, route = std::move(route)](const httplib::Request& request, httplib::Response& response,
                                             const httplib::ContentReader& body) {
        if (testControls_ && testControls_->intercept(request, response, &body)) return;
        route(request, response, &body);
    };
}

// With no live session, the body is drained before the 401, so the request body is consumed before
// the JSON error goes out.
Service::Route Service::signedIn(AccountRoute route) {
    return [this, route = std::move(route)](const httplib::Request& request, httplib::Response& response,
                                             const httplib::ContentReader* body) {
        const auto account = sessionAccount(request);
        if (!account) {
            if (body) http::drainBody(*body);
            http::sendError(response, 401, "unauthorized", "Sign in to Tandemo first.");
            return;
        }
        route(*account, request, response, *body);
    };
}

void Service::install(httplib::Server& server) {
    using namespace httplib;
    using std::placeholders::_1;
    using std::placeholders::_2;
    using std::placeholders::_3;
    using std::placeholders::_4;

    // Each keep-alive connection holds a worker while idle (up to 5 s); a web
    // view and the application each open several, so keep plenty.
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    // A request or response that stalls for 60 s ends the connection's read or write.
    server.set_read_timeout(60);
    server.set_write_timeout(60);
    // Any exception from a handler is logged to stderr with method and path and answered with a
    // generic 500. Rethrowing the exception_ptr is how its message is recovered; an exception not
    // derived from std::exception keeps "unknown error".
    server.set_exception_handler([](const Request& request, Response& response, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            what = exception.what();
        } catch (...) {
        }
        std::fprintf(stderr, "tandemo-service: %s %s failed: %s\n", request.method.c_str(), request.path.c_str(), what.c_str());
        http::sendError(response, 500, "internal_error", "Something went wrong on the service.");
    });

    // Web application.
    server.Get("/", plain([this](const Request& request, Response& response, const ContentReader*) {
        pages_.home(sessionAccount(request), response);
    }));
    server.Post("/signin", withBody([this](const Request&, Response& response, const ContentReader* body) {
        std::string form;
        // A body that is cut off or over formLimit clears the form, so signIn sees an empty form
        // rather than part of one.
        if (http::readBody(*body, form, formLimit) != http::BodyRead::complete) form.clear();
        pages_.signIn(response, form);
    }));
    server.Post("/signout", withBody([this](const Request& request, Response& response, const ContentReader* body) {
        // Sign-out needs nothing from the body but drains it before answering.
        http::drainBody(*body);
        pages_.signOut(request, response);
    }));
    // Page routes need a session, but without one they redirect to "/" with 303 instead of
    // answering 401. signedInPage takes a WebPages member pointer. meetingPage below takes any
    // callable that also gets the request, for its path captures.
    auto signedInPage = [this](void (WebPages::*show)(const Account&, Response&)) {
        return plain([this, show](const Request& request, Response& response, const ContentReader*) {
            if (const auto account = sessionAccount(request)) return (pages_.*show)(*account, response);
            response.set_redirect("/", 303);
        });
    };
    auto meetingPage = [this](auto show) {
        return plain([this, show](const Request& request, Response& response, const ContentReader*) {
            if (const auto account = sessionAccount(request)) return show(*account, request, response);
            response.set_redirect("/", 303);
        });
    };
    // request.matches[1] is the hex-and-dash id captured by the route's regex. In the transcript
    // route, matches[2] is the file kind: txt, srt or vtt.
    server.Get(R"(/meetings/([0-9a-f-]+))", meetingPage([this](const Account& account, const Request& request, Response& response) {
        pages_.meeting(account, request.matches[1], response);
    }));
    server.Get(R"(/meetings/([0-9a-f-]+)/transcript\.(txt|srt|vtt))",
               meetingPage([this](const Account& account, const Request& request, Response& response) {
                   pages_.transcriptDownload(account, request.matches[1], request.matches[2], response);
               }));
    server.Post(R"(/meetings/([0-9a-f-]+)/retry)", withBody([this](const Request& request, Response& response,
                                                                     const ContentReader* body) {
        http::drainBody(*body);
        // The body is drained before the session check, so it is read on both outcomes.
        if (const auto account = sessionAccount(request)) return pages_.retryMeeting(*account, request.matches[1], response);
        response.set_redirect("/", 303);
    }));
    // Unlike the other pages, /changes answers 401 with the JSON envelope rather than redirecting.
    server.Get("/changes", plain([this](const Request& request, Response& response, const ContentReader*) {
        if (const auto account = sessionAccount(request))
            return pages_.changes(*account, request.get_param_value("path"), response);
        http::sendError(response, 401, "unauthorized", "Sign in to Tandemo first.");
    }));
    server.Get("/download/notes.txt", signedInPage(&WebPages::notesDownload));
    server.Get("/download/meetings.csv", signedInPage(&WebPages::meetingsDownload));
    server.Get("/help", plain([this](const Request&, Response& response, const ContentReader*) { pages_.help(response); }));
    server.Get("/microphone",
               plain([this](const Request&, Response& response, const ContentReader*) { pages_.microphone(response); }));

    // API.
    server.Post("/api/dictations", withBody(signedIn(std::bind(&ApiRoutes::dictate, &api_, _1, _2, _3, _4))));
    // Each API handler binds an ApiRoutes member to api_ with four placeholders. These stand for
    // AccountRoute's account, request, response and body.
    server.Post("/api/uploads", withBody(signedIn(std::bind(&ApiRoutes::openUpload, &api_, _1, _2, _3, _4))));
    server.Put(R"(/api/uploads/([^/]+)/chunk)",
               withBody(signedIn(std::bind(&ApiRoutes::receiveChunk, &api_, _1, _2, _3, _4))));
    server.Post(R"(/api/uploads/([^/]+)/complete)",
                withBody(signedIn(std::bind(&ApiRoutes::completeUpload, &api_, _1, _2, _3, _4))));
    // Test routes exist only in test mode and are registered after the regular ones.
    if (testControls_) testControls_->install(server);
}

} // namespace tandemo::service
