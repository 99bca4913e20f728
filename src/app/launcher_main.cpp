// tandemo: what the user and the desktop start. A dictation-key command goes
// straight to the running instance through its socket, so a key binding that
// runs it for every key press costs a few milliseconds, not the loading of
// the whole application; any other launch becomes the application
// (tandemo-app, beside this program).
#include "LaunchRequest.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// True when the running instance took `message`.
bool handToRunningInstance(const std::string& message) {
    const std::string path = tandemo::instanceSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    for (std::size_t written = 0; sent && written < message.size();) {
        const ssize_t n = ::send(fd, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        sent = n > 0;
        if (sent) written += std::size_t(n);
    }
    ::close(fd);
    return sent;
}

// The application: in the installation's libexec folder, else (a build)
// beside this program.
std::string applicationPath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "tandemo-app";
    const std::string path(self, std::size_t(length));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string installed = folder + "../libexec/tandemo-app";
    if (::access(installed.c_str(), X_OK) == 0) return installed;
    return folder + "tandemo-app";
}

} // namespace

int main(int argc, char** argv) {
    // Taken first: the moment the desktop ran a --dictation-key command.
    const std::int64_t startedAt = monotonicNow();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const tandemo::LaunchRequest request = tandemo::parseCommandLine(arguments);
    switch (request.kind) {
    case tandemo::LaunchRequest::Kind::usageError:
        std::fputs(tandemo::usageText(request.problem).c_str(), stderr);
        return 2;
    case tandemo::LaunchRequest::Kind::dictationKey:
        if (handToRunningInstance(tandemo::InstanceMessage::dictationKey(request.keyCommand, startedAt))) return 0;
        std::fputs("tandemo: Tandemo is not running\n", stderr);
        return 1;
    case tandemo::LaunchRequest::Kind::run: break;
    }
    const std::string application = applicationPath();
    argv[0] = const_cast<char*>(application.c_str());
    ::execv(application.c_str(), argv);
    std::fprintf(stderr, "tandemo: cannot start %s: %s\n", application.c_str(), std::strerror(errno));
    return 127;
}
