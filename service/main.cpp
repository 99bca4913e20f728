// tandemo-service: serves the web application, the dictation endpoint and the
// meeting upload endpoints over HTTP until SIGINT or SIGTERM.
#include "Service.h"
#include "ServiceOptions.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tandemo::service;

namespace {

// The openai-compatible recogniser's key: the key file when one is named,
// else the environment. Surrounding white space (a final newline) is not
// part of it. False when the named file cannot be read.
bool readTranscriberKey(ServiceOptions& options) {
    std::string key;
    if (!options.transcriberKeyFile.empty()) {
        std::ifstream file(options.transcriberKeyFile, std::ios::binary);
        if (!file) return false;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        key = bytes.str();
    } else if (const char* value = std::getenv(transcriberKeyVariable)) {
        key = value;
    }
    const auto first = key.find_first_not_of(" \t\r\n");
    const auto last = key.find_last_not_of(" \t\r\n");
    options.transcriberKey = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::fputs(problem->c_str(), stderr);
        return 2;
    }
    auto options = std::get<ServiceOptions>(parsed);
    if (!readTranscriberKey(options)) {
        std::fprintf(stderr, "tandemo-service: cannot read the key file %s\n", options.transcriberKeyFile.c_str());
        return 2;
    }

    // A peer that hangs up mid-reply must not end the process.
    signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM go to one waiting thread; block them before any other
    // thread starts so none of those takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<Service> service;
    try {
        service = std::make_unique<Service>(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tandemo-service: cannot use %s: %s\n", options.dataDirectory.c_str(), error.what());
        return 1;
    }
    if (const auto problem = service->transcriberProblem(); !problem.empty())
        std::fprintf(stderr, "tandemo-service: dictation unavailable: %s\n", problem.c_str());

    httplib::Server server;
    service->install(server);
    // cpp-httplib listens with a backlog of 5. In a burst (a hundred
    // dictations at once) the kernel then answers handshakes with SYN cookies
    // or drops them, and resets a cookie connection that finds the queue
    // full: that client's request gets no answer at all. Listening again on
    // the bound socket widens the queue to what the system allows.
    int listeningSocket = -1;
    server.set_socket_options([&listeningSocket](socket_t socket) {
        httplib::default_socket_options(socket);
        listeningSocket = socket;
    });
    const int port = options.port == 0 ? server.bind_to_any_port(options.host) : options.port;
    if (port < 0 || (options.port != 0 && !server.bind_to_port(options.host, options.port)) ||
        ::listen(listeningSocket, SOMAXCONN) != 0) {
        std::fprintf(stderr, "tandemo-service: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%d/\n", ipv6 ? "[" : "", options.host.c_str(), ipv6 ? "]" : "", port);
    std::fflush(stdout);

    std::atomic<bool> listening{true};
    std::thread stopper([&server, &listening, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        // stop() does nothing before the server runs: a signal that arrives
        // right after start waits for it.
        while (listening && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    // listen_after_bind() returns once stopped, after the requests in flight finished.
    const bool served = server.listen_after_bind();
    listening = false;
    if (!served) {
        // The listener failed by itself: wake the waiting thread so it can end.
        pthread_kill(stopper.native_handle(), SIGTERM);
    }
    stopper.join();
    return served ? 0 : 1;
}
