#include "print/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/system.hpp"
#include "platform/tcp_owner.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t READ_PIECE = 1024;
// The longest head answered, not counting the empty line that ends it.
constexpr size_t HEAD_LIMIT = 16384;
constexpr std::string_view HEAD_END = "\r\n\r\n";
// Connections read at once; Chromium opens a few idle ones beside the one that asks. When more
// arrive, the oldest is closed to make room, so idle connections never keep a new one waiting.
constexpr size_t MAX_CONNECTIONS = 128;
// Connections taken from the listener in one turn of the loop, before the open ones are read.
// Fewer than MAX_CONNECTIONS: every connection taken is read at least once before it can be
// pushed out by newer ones.
constexpr size_t ACCEPTS_PER_TURN = 64;

// Everything the server thread owns.
struct PrintServerState {
    std::string path;  // "/print/{token}"
    std::string host;  // "127.0.0.1:{port}"
    std::string page;
    std::string policy;
    int listener = -1;
    SteadyClock::time_point started;
    std::optional<SteadyClock::time_point> served_at;
    PrintServerOptions options;
};

struct Connection {
    int fd = -1;
    std::string buffer;
    SteadyClock::time_point deadline;
};

struct Answer {
    std::string_view status;
    std::string_view body;
    bool is_page = false;
    bool is_gone = false;  // the page was asked for after it was served
};

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

bool names_host(std::string_view line, std::string_view host) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    return ascii_iequals(trim_white_space(line.substr(0, colon)), "host") &&
           trim_white_space(line.substr(colon + 1)) == host;
}

// The answer to a complete request head (the bytes before the first empty line).
Answer answer_for(const PrintServerState& s, std::string_view head, bool& is_head_method, bool& is_get) {
    static constexpr Answer bad{"400 Bad Request", "bad request"};
    std::vector<std::string_view> lines = split(head, "\r\n");
    std::vector<std::string_view> request = split(lines[0], " ");
    if (request.size() < 3 || request[2].substr(0, 7) != "HTTP/1.") return bad;
    bool host_named = false;
    for (size_t i = 1; i < lines.size() && !host_named; ++i) host_named = names_host(lines[i], s.host);
    if (!host_named) return bad;
    const std::string_view method = request[0], target = request[1];
    is_head_method = method == "HEAD";
    is_get = method == "GET";
    if (!is_get && !is_head_method) return {"405 Method Not Allowed", "method not allowed"};
    if (target != s.path) return {"404 Not Found", "not found"};
    if (s.served_at) return {"410 Gone", "gone", false, true};
    return {"200 OK", s.page, true};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Answers one complete request and closes the connection.
void answer(PrintServerState& s, Connection& c, size_t head_end) {
    std::string_view head(c.buffer.data(), head_end);
    if (!is_valid_utf8(head)) return;  // closed without an answer
    bool head_method = false, get = false;
    const Answer a = answer_for(s, head, head_method, get);
    if (a.is_gone && s.options.refused) s.options.refused->store(true);

    std::string out = "HTTP/1.1 ";
    out.append(a.status).append("\r\n");
    out.append("Content-Type: ").append(a.is_page ? "text/html; charset=utf-8" : "text/plain; charset=utf-8").append("\r\n");
    out.append("Content-Length: ").append(std::to_string(a.body.size())).append("\r\n");
    out.append("Cache-Control: no-store\r\n");
    out.append("Content-Security-Policy: ").append(s.policy).append("\r\n");
    out.append("X-Content-Type-Options: nosniff\r\n");
    out.append("Referrer-Policy: no-referrer\r\n");
    out.append("X-Frame-Options: DENY\r\n");
    out.append("Cross-Origin-Resource-Policy: same-origin\r\n");
    out.append("Connection: close\r\n\r\n");
    if (!head_method) out.append(a.body);

    // Writing blocks, within the send time-out.
    int flags = ::fcntl(c.fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(s.options.send_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((s.options.send_timeout.count() % 1000) * 1000);
    (void)::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const bool written = write_all(c.fd, out);
    if (written && a.is_page && get) {
        s.served_at = SteadyClock::now();
        if (s.options.served) s.options.served->store(true);
    }
}

void close_connection(Connection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

// Reads what a connection has sent; answers and closes it once its head is complete, closes it
// without an answer when the head grows too long or the peer closes or fails.
void read_from(PrintServerState& s, Connection& c) {
    // Never more than a head of the limit and its empty line: a longer head is known from its
    // bytes as they arrive.
    const size_t room = HEAD_LIMIT + HEAD_END.size() - c.buffer.size();
    char piece[READ_PIECE];
    ssize_t n = ::recv(c.fd, piece, std::min(sizeof piece, room), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return close_connection(c);
    const size_t searched_from = c.buffer.size() >= 3 ? c.buffer.size() - 3 : 0;
    c.buffer.append(piece, static_cast<size_t>(n));
    size_t end = c.buffer.find(HEAD_END, searched_from);
    if (end != std::string::npos) {
        answer(s, c, end);
        return close_connection(c);
    }
    if (c.buffer.size() >= HEAD_LIMIT + HEAD_END.size()) close_connection(c);
}

bool loopback_peer(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// Takes waiting connections. Only a program of the user running this one may have the page:
// a peer whose socket belongs to anyone else, or is no longer held by a process of the user
// (closed already), or is not found, is closed at once and takes up no place. The kernel's
// socket tables are read once for all connections taken together.
void accept_waiting(PrintServerState& s, std::vector<Connection>& connections) {
    std::vector<int> taken;
    while (taken.size() < ACCEPTS_PER_TURN) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(s.listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (loopback_peer(peer)) taken.push_back(fd);
        else ::close(fd);
    }
    if (taken.empty()) return;
    const std::vector<bool> mine = tcp_peers_owned_by(taken, ::geteuid());
    for (size_t i = 0; i < taken.size(); ++i) {
        if (!mine[i]) {
            ::close(taken[i]);
            continue;
        }
        if (connections.size() >= MAX_CONNECTIONS) {
            close_connection(connections.front());
            connections.erase(connections.begin());
        }
        connections.push_back(Connection{taken[i], {}, SteadyClock::now() + s.options.head_timeout});
    }
}

void serve(PrintServerState s) {
    set_thread_name("pn-print-server");
    std::vector<Connection> connections;
    for (;;) {
        const auto now = SteadyClock::now();
        const auto end = s.served_at ? *s.served_at + s.options.linger_after_serving : s.started + s.options.wait_limit;
        if (now >= end) break;
        // A connection whose head is not complete by its deadline is closed without an answer.
        auto wake = end;
        for (Connection& c : connections) {
            if (now >= c.deadline) close_connection(c);
            else wake = std::min(wake, c.deadline);
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });

        std::vector<pollfd> fds;
        for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
        fds.push_back({s.listener, POLLIN, 0});
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait_ms, 1000)));
        if (ready < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            continue;
        }
        // Connections in the order they arrived, then new ones.
        const size_t open = connections.size();
        for (size_t i = 0; i < open; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(s, connections[i]);
        }
        if (fds.back().revents & POLLIN) {
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            accept_waiting(s, connections);
        }
    }
    for (Connection& c : connections) close_connection(c);
    ::close(s.listener);
}

}  // namespace

Result<std::string> start_print_server(std::string page, std::string policy, const PrintServerOptions& options) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{errno_text(errno)};
    auto fail = [&](int err) -> Result<std::string> {
        ::close(fd);
        return Error{errno_text(err)};
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
    // A long queue: a flood of connections must not leave the browser's waiting to be retried.
    if (::listen(fd, SOMAXCONN) != 0) return fail(errno);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(errno);
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno);
    const unsigned port = ntohs(addr.sin_port);
    Result<std::string> token = random_hex_token(16);
    if (!token) {
        ::close(fd);
        return Error{token.error()};
    }

    PrintServerState s;
    s.path = "/print/" + *token;
    s.host = "127.0.0.1:" + std::to_string(port);
    s.page = std::move(page);
    s.policy = std::move(policy);
    s.listener = fd;
    s.started = SteadyClock::now();
    s.options = options;
    std::string url = "http://" + s.host + s.path;
    try {
        std::thread(serve, std::move(s)).detach();
    } catch (const std::system_error& e) {
        ::close(fd);
        return Error{e.what()};
    }
    return url;
}
