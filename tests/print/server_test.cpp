#include "print/server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/hang_guard.hpp"
#include "support/loopback.hpp"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string PAGE = "<!DOCTYPE html>\n<p>page ü</p>\n";
const std::string POLICY = "default-src 'none'";

struct Served {
    std::string url, host, path;
    int port = 0;
};

// A server that waits for a slow, busy machine: a request head may take longer than the hang
// guard, and the server stays after serving or unserved as long as a test may need it. A test of
// one of these limits sets it itself.
PrintServerOptions patient() {
    PrintServerOptions options;
    options.head_timeout = LONGER_THAN_HANG_GUARD;
    options.wait_limit = LONGER_THAN_HANG_GUARD;
    options.linger_after_serving = HANG_GUARD;
    return options;
}

Served start(PrintServerOptions options = patient()) {
    Result<std::string> url = start_print_server(PAGE, POLICY, options);
    EXPECT_TRUE(url.ok()) << url.error();
    Served s;
    s.url = *url;
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_EQ(s.url.rfind(prefix, 0), 0u);
    size_t slash = s.url.find('/', prefix.size());
    s.port = std::stoi(s.url.substr(prefix.size(), slash - prefix.size()));
    s.host = "127.0.0.1:" + std::to_string(s.port);
    s.path = s.url.substr(slash);
    return s;
}

std::string head_of(const std::string& status, const std::string& type, size_t length) {
    return "HTTP/1.1 " + status + "\r\n" + "Content-Type: " + type + "\r\n" + "Content-Length: " +
           std::to_string(length) + "\r\n" +
           "Cache-Control: no-store\r\n"
           "Content-Security-Policy: default-src 'none'\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\n"
           "Cross-Origin-Resource-Policy: same-origin\r\n"
           "Connection: close\r\n\r\n";
}
std::string plain(const std::string& status, const std::string& body) {
    return head_of(status, "text/plain; charset=utf-8", body.size()) + body;
}
std::string page_answer() { return head_of("200 OK", "text/html; charset=utf-8", PAGE.size()) + PAGE; }

TEST(PrintServer, AnswersEveryRequestAsItsTableSays) {
    auto served = std::make_shared<std::atomic<bool>>(false);
    PrintServerOptions options = patient();
    options.served = served;
    Served s = start(options);
    ASSERT_EQ(s.path.size(), 7u + 32u);
    EXPECT_EQ(s.path.find_first_not_of("0123456789abcdef", 7), std::string::npos);
    const std::string other_token = "/print/" + std::string(32, '0');
    const std::string H = "\r\nHost: " + s.host + "\r\n\r\n";
    struct Case {
        std::string request, answer;
    };
    // In order: nothing before the last two uses the page up.
    const Case cases[] = {
        {"GET " + s.path + " HTTP/1.1\r\n\r\n", plain("400 Bad Request", "bad request")},  // no Host at all
        {"GET " + s.path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(s.port) + "\r\n\r\n",
         plain("400 Bad Request", "bad request")},
        {"GET " + s.path + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", plain("400 Bad Request", "bad request")},
        {"GET " + s.path + " HTTP/1.1\r\nHost: 127.0.0.2:" + std::to_string(s.port) + "\r\n\r\n",
         plain("400 Bad Request", "bad request")},
        {"GET " + s.path + " HTTP/1.1\r\nX-Host: " + s.host + "\r\n\r\n", plain("400 Bad Request", "bad request")},
        {"GET " + s.path + "\r\nHost: " + s.host + "\r\n\r\n", plain("400 Bad Request", "bad request")},
        {"GET " + s.path + " FTP/1.1" + H, plain("400 Bad Request", "bad request")},
        {"GET  " + s.path + " HTTP/1.1" + H, plain("400 Bad Request", "bad request")},
        {"POST " + s.path + " HTTP/1.1" + H, plain("405 Method Not Allowed", "method not allowed")},
        {"POST " + s.path + " HTTP/1.1\r\nHost: localhost\r\n\r\n", plain("400 Bad Request", "bad request")},
        {"get " + s.path + " HTTP/1.1" + H, plain("405 Method Not Allowed", "method not allowed")},
        {"GET " + s.path + "?x=1 HTTP/1.1" + H, plain("404 Not Found", "not found")},
        {"GET " + s.path + "/ HTTP/1.1" + H, plain("404 Not Found", "not found")},
        {"GET " + other_token + " HTTP/1.1" + H, plain("404 Not Found", "not found")},
        {"GET / HTTP/1.0" + H, plain("404 Not Found", "not found")},
        {"HEAD " + s.path + " HTTP/1.1" + H, head_of("200 OK", "text/html; charset=utf-8", PAGE.size())},
        {"HEAD /nothing HTTP/1.1" + H, head_of("404 Not Found", "text/plain; charset=utf-8", 9)},
        // The header name in any case, spaces around the value, a wrong Host line before the right
        // one, and a fourth part of the request line are all accepted.
        {"GET " + s.path + " HTTP/1.1 extra\r\nhost: nowhere\r\nHOST:   " + s.host + "  \r\n\r\n", page_answer()},
        {"GET " + s.path + " HTTP/1.1" + H, plain("410 Gone", "gone")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(served->load() && &c != &cases[std::size(cases) - 1]) << c.request;
        EXPECT_EQ(send_request(s.port, c.request), c.answer) << c.request;
    }
    EXPECT_TRUE(served->load());
    // A HEAD after serving gets the gone answer's head only.
    EXPECT_EQ(send_request(s.port, "HEAD " + s.path + " HTTP/1.1" + H), head_of("410 Gone", "text/plain; charset=utf-8", 4));
}

TEST(PrintServer, ClosesWithoutAnswerOnBrokenHeads) {
    PrintServerOptions options = patient();
    options.head_timeout = 400ms;
    Served s = start(options);
    const std::string H = "\r\nHost: " + s.host + "\r\n\r\n";
    // A head past 16,384 bytes.
    std::string huge = "GET " + s.path + " HTTP/1.1\r\nX-Fill: " + std::string(17000, 'a');
    EXPECT_EQ(send_request(s.port, huge), "");
    // A head that is not UTF-8.
    EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1\r\nX: \xff\xfe" + H), "");
    // A head that never ends.
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\n"), "");
    EXPECT_GE(SteadyClock::now() - t0, 350ms);
    // A peer that closes its side before the head is complete.
    int fd = connect_loopback(s.port);
    (void)::send(fd, "GET ", 4, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(read_until_closed(fd), "");
    ::close(fd);
    // None of these used the page up.
    EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1" + H), page_answer());
}

TEST(PrintServer, OneDeadlineForTheWholeHeadNotPerRead) {
    PrintServerOptions options = patient();
    options.head_timeout = 500ms;
    Served s = start(options);
    int fd = connect_loopback(s.port);
    const auto t0 = SteadyClock::now();
    // One byte every 100 ms, for longer than the hang guard: every read succeeds, but the head is
    // still not complete at 500 ms.
    const size_t bytes = static_cast<size_t>(std::chrono::milliseconds(LONGER_THAN_HANG_GUARD) / 100ms);
    std::string request = "GET " + s.path + " HTTP/1.1\r\nX-Slow: " + std::string(bytes, 'x');
    std::string answer = "<never closed>";
    for (char c : request) {
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            answer = read_until_closed(fd);
            break;
        }
    }
    const auto took = SteadyClock::now() - t0;
    ::close(fd);
    EXPECT_EQ(answer, "");
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, HANG_GUARD);
}

// Whether the connection is still open with nothing sent on it: no answer, no close.
bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

TEST(PrintServer, IdleConnectionsDoNotHoldUpOthers) {
    {
        // Idle connections whose head deadline lies past the hang guard: the page is answered while
        // they are still open.
        Served s = start();
        int idle1 = connect_loopback(s.port), idle2 = connect_loopback(s.port);
        ASSERT_GE(idle1, 0);
        ASSERT_GE(idle2, 0);
        (void)::send(idle2, "GET ", 4, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
        const auto t0 = SteadyClock::now();
        EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\n\r\n"), page_answer());
        EXPECT_LT(SteadyClock::now() - t0, HANG_GUARD);
        EXPECT_TRUE(still_open(idle1));
        EXPECT_TRUE(still_open(idle2));
        ::close(idle1);
        ::close(idle2);
    }
    // With the default head deadline, 3 s, the idle ones are closed without an answer once it is over.
    Served s = start(PrintServerOptions{});
    int idle1 = connect_loopback(s.port), idle2 = connect_loopback(s.port);
    ASSERT_GE(idle1, 0);
    ASSERT_GE(idle2, 0);
    (void)::send(idle2, "GET ", 4, MSG_NOSIGNAL);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(read_until_closed(idle1), "");
    EXPECT_EQ(read_until_closed(idle2), "");
    EXPECT_GE(SteadyClock::now() - t0, 2500ms);
    ::close(idle1);
    ::close(idle2);
}

TEST(PrintServer, AnotherUsersPeerIsClosedWithoutAnswer) {
    std::vector<std::string> argv = as_other_user();
    if (argv.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    PrintServerOptions options = patient();
    options.served = std::make_shared<std::atomic<bool>>(false);
    options.refused = std::make_shared<std::atomic<bool>>(false);
    Served s = start(options);
    argv.insert(argv.end(), {"curl", "-s", "--max-time", std::to_string(HANG_GUARD.count()), "-o", "-", s.url});
    Result<CommandOutput> other = run_command(argv);
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(other->out, "");
    EXPECT_TRUE(other->exit_code == 52 || other->exit_code == 56) << other->exit_code;  // empty reply, or reset
    EXPECT_FALSE(options.served->load());
    EXPECT_FALSE(options.refused->load());
    // The page is still there for this user, and a second request is refused as gone.
    const std::string get = "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\n\r\n";
    EXPECT_EQ(send_request(s.port, get), page_answer());
    EXPECT_TRUE(options.served->load());
    EXPECT_FALSE(options.refused->load());
    EXPECT_EQ(send_request(s.port, get), plain("410 Gone", "gone"));
    EXPECT_TRUE(options.refused->load());
}

TEST(PrintServer, AHeadIsLimitedTo16384BytesExactly) {
    Served s = start();
    // Heads (the bytes before the empty line) of 16,385 and then 16,384 bytes, sent at once.
    const std::string start_of_head = "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\nX-Fill: ";
    auto head_of_size = [&](size_t size) { return start_of_head + std::string(size - start_of_head.size(), 'a') + "\r\n\r\n"; };
    EXPECT_EQ(send_request(s.port, head_of_size(16385)), "");
    EXPECT_EQ(send_request(s.port, head_of_size(16384)), page_answer());
}

// Connections opened without waiting for the server to take them.
std::vector<int> open_idle_connections(int port, int count) {
    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fds.push_back(fd);
    }
    return fds;
}

TEST(PrintServer, AFloodOfIdleConnectionsDoesNotHoldThePageBack) {
    Served s = start();  // idle connections would be closed only after longer than the hang guard
    std::vector<int> idle = open_idle_connections(s.port, 200);
    std::this_thread::sleep_for(200ms);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\n\r\n"), page_answer());
    EXPECT_LT(SteadyClock::now() - t0, HANG_GUARD);
    for (int fd : idle) ::close(fd);
}

TEST(PrintServer, AnotherUsersFloodDoesNotHoldThePageBack) {
    std::vector<std::string> argv = as_other_user();
    if (argv.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    Served s = start();
    // Another user opens 200 connections and keeps them open for longer than the hang guard.
    argv.insert(argv.end(), {"bash", "-c",
                             "for i in $(seq 200); do exec {f}<>/dev/tcp/127.0.0.1/" + std::to_string(s.port) +
                                 " || break; done; " + SLEEP_LONGER_THAN_HANG_GUARD});
    SpawnOptions quiet;
    quiet.discard_output = true;
    Result<ChildProcess> flood = spawn_process(argv, quiet);
    ASSERT_TRUE(flood.ok()) << flood.error();
    std::this_thread::sleep_for(500ms);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(send_request(s.port, "GET " + s.path + " HTTP/1.1\r\nHost: " + s.host + "\r\n\r\n"), page_answer());
    EXPECT_LT(SteadyClock::now() - t0, HANG_GUARD);
    kill_process_tree(flood->pid);
    (void)wait_process(flood->pid);
}

TEST(PrintServer, EndsByItsOwnTimers) {
    // Whether the port closes by itself (waited for up to the hang guard).
    auto closes = [](int port) {
        return wait_until(
            [&] {
                const int fd = connect_loopback(port);
                if (fd == -1) return true;
                ::close(fd);
                return false;
            },
            HANG_GUARD, 100ms);
    };
    PrintServerOptions unfetched = patient();
    unfetched.wait_limit = 300ms;
    Served a = start(unfetched);
    EXPECT_TRUE(closes(a.port));

    // Served, then gone once the linger is over (a request after serving is refused as gone
    // while it lasts: see AnswersEveryRequestAsItsTableSays).
    PrintServerOptions fetched = patient();
    fetched.linger_after_serving = 300ms;
    Served b = start(fetched);
    const std::string get = "GET " + b.path + " HTTP/1.1\r\nHost: " + b.host + "\r\n\r\n";
    EXPECT_EQ(send_request(b.port, get), page_answer());
    EXPECT_TRUE(closes(b.port));
}

TEST(PrintServer, DefaultLimits) {
    PrintServerOptions o;
    EXPECT_EQ(o.head_timeout, 3000ms);
    EXPECT_EQ(o.send_timeout, 10000ms);
    EXPECT_EQ(o.wait_limit, 120000ms);
    EXPECT_EQ(o.linger_after_serving, 5000ms);
}

}  // namespace
