#include "support/loopback.hpp"

#include "platform/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_until_closed(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is worked out again on each pass, so `limit` bounds the whole read rather
        // than each poll; once it reaches zero, the partial answer is returned with the marker.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return out + "<still open>";
        pollfd p{fd, POLLIN, 0};
        // A poll that times out goes back to the top, where the spent deadline ends the loop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero from recv is the peer's orderly close; an error also ends the read, with whatever
        // came so far.
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

std::string send_request(int port, const std::string& request) {
    int fd = connect_loopback(port);
    if (fd < 0) return "<refused>";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = read_until_closed(fd);
    ::close(fd);
    return answer;
}

std::vector<std::string> as_other_user() {
    // The static initializer runs the probe `setpriv ... true` once per process, and the words are
    // kept only when it exits with 0, so callers get an empty vector where switching users is
    // refused.
    static const std::vector<std::string> prefix = [] {
        std::vector<std::string> words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::vector<std::string> probe = words;
        probe.push_back("true");
        Result<CommandOutput> r = run_command(probe);
        return r && r->exit_code == 0 ? words : std::vector<std::string>{};
    }();
    return prefix;
}
