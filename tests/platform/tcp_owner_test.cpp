#include "platform/tcp_owner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TcpEnd v4(const char* address, uint16_t port) {
    TcpEnd end;
    end.address[10] = end.address[11] = 0xFF;
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, address, &a), 1);
    std::memcpy(end.address.data() + 12, &a, 4);
    end.port = port;
    return end;
}

TcpEnd v6(const char* address, uint16_t port) {
    TcpEnd end;
    EXPECT_EQ(::inet_pton(AF_INET6, address, end.address.data()), 1);
    end.port = port;
    return end;
}

// Lines as a little-endian computer prints them: 127.0.0.1 is 0100007F, ports in hex.
const char* const TCP =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:9C40 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5123 1 0 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 6001 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:D431 0100007F:9C40 01 00000000:00000000 00:00000000 00000000 65534        0 6002 1 0 20 4 30 10 -1\n"
    "   3: 0200007F:9C40 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  1000        0 6003 1 0 20 4 30 10 -1\n"
    "   4: garbage line\n"
    "   5: 0100007F:ZZZZ 0100007F:9C40 01 00000000:00000000 00:00000000 00000000    77        0 6004 1\n";

const char* const TCP6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when "
    "retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:A000 0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 00:00000000 "
    "00000000  1001        0 7001 1 0 20 4 30 10 -1\n"
    "   1: 00000000000000000000000001000000:A001 00000000000000000000000001000000:1F90 01 00000000:00000000 00:00000000 "
    "00000000  1002        0 7002 1 0 20 4 30 10 -1";  // no line end at the very end

// A socket no process holds any more: the client of line 1, closed (no inode, uid 0).
const char* const TCP_CLOSED =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:D432 0100007F:9C40 05 00000000:00000000 00:00000000 00000000     0        0 0 1 0 20 4 30 10 -1\n";

TEST(TcpSocketOwner, FindsTheSocketByBothEnds) {
    struct Case {
        const char* table;
        TcpEnd local, remote;
        std::optional<TcpSocket> socket;
    };
    const Case cases[] = {
        // The client's end of a connection to 127.0.0.1:40000 from port 54321, and the server's end.
        {TCP, v4("127.0.0.1", 54321), v4("127.0.0.1", 40000), TcpSocket{65534, 6002}},
        {TCP, v4("127.0.0.1", 40000), v4("127.0.0.1", 54321), TcpSocket{0, 6001}},
        // The same port on another loopback address is another socket.
        {TCP, v4("127.0.0.2", 40000), v4("127.0.0.1", 40001), TcpSocket{1000, 6003}},
        {TCP, v4("127.0.0.1", 40000), v4("127.0.0.1", 40001), std::nullopt},
        {TCP, v4("127.0.0.1", 54321), v4("127.0.0.1", 40001), std::nullopt},
        // A listening socket matches only the empty remote end.
        {TCP, v4("127.0.0.1", 1), v4("127.0.0.1", 40000), std::nullopt},
        // A dual-stack socket's IPv4 connection appears in tcp6 in the mapped form.
        {TCP6, v4("127.0.0.1", 0xA000), v4("127.0.0.1", 40000), TcpSocket{1001, 7001}},
        {TCP6, v6("::1", 0xA001), v6("::1", 8080), TcpSocket{1002, 7002}},
        {TCP6, v6("::1", 0xA001), v6("::1", 8081), std::nullopt},
        // A closed socket is still listed, as root's and with no inode.
        {TCP_CLOSED, v4("127.0.0.1", 0xD432), v4("127.0.0.1", 40000), TcpSocket{0, 0}},
        {"", v4("127.0.0.1", 54321), v4("127.0.0.1", 40000), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tcp_sockets_in(c.table, {TcpEnds{c.local, c.remote}}), std::vector<std::optional<TcpSocket>>{c.socket})
            << c.table << " local port " << c.local.port << " remote port " << c.remote.port;
    }
    // Several at once, each with its own answer.
    std::vector<TcpEnds> several;
    for (const Case& c : cases)
        if (c.table == TCP) several.push_back({c.local, c.remote});
    std::vector<std::optional<TcpSocket>> want;
    for (const Case& c : cases)
        if (c.table == TCP) want.push_back(c.socket);
    EXPECT_EQ(tcp_sockets_in(TCP, several), want);
}

struct Loopback {
    int listener = -1;
    sockaddr_in addr{};
    Loopback() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener, 8), 0);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    }
    ~Loopback() { ::close(listener); }
    int connect() const {
        int client = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        return client;
    }
};

TEST(TcpSocketOwner, APeerCountsOnlyWhileAProcessOfTheUserHoldsIt) {
    Loopback server;
    int client = server.connect();
    int served = ::accept(server.listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    const uid_t me = ::geteuid();
    // Both ends are this process's; the listener is not connected: it has no peer.
    EXPECT_EQ(tcp_peers_owned_by({served, client, server.listener}, me), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(tcp_peers_owned_by({served}, me + 1), std::vector<bool>{false});
    // The client sends and closes: its socket winds down, held by no one (listed as root's).
    ASSERT_EQ(::write(client, "GET /", 5), 5);
    ::close(client);
    EXPECT_EQ(tcp_peers_owned_by({served}, me), std::vector<bool>{false});
    ::close(served);
}

// As root: a client of another user (nobody) is never root's, open or closed.
TEST(TcpSocketOwner, AnotherUsersClientIsNotTheUsersOpenOrClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    Loopback server;
    for (bool close_first : {false, true}) {
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(c, reinterpret_cast<const sockaddr*>(&server.addr), sizeof server.addr) != 0) ::_exit(3);
            if (::write(c, "GET /", 5) != 5) ::_exit(4);
            if (close_first) ::close(c);
            char x = 0;
            (void)!::write(ready[1], &x, 1);
            (void)!::read(done[0], &x, 1);
            ::_exit(0);
        }
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        int served = ::accept(server.listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        EXPECT_EQ(tcp_peers_owned_by({served}, 0), std::vector<bool>{false}) << (close_first ? "closed" : "open");
        EXPECT_EQ(tcp_peers_owned_by({served}, 65534), std::vector<bool>{!close_first}) << (close_first ? "closed" : "open");
        (void)!::write(done[1], &x, 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ::close(served);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    }
}

}  // namespace
