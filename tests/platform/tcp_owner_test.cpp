#include "platform/tcp_owner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

TEST(TcpSocketOwner, FindsTheSocketByBothEnds) {
    struct Case {
        const char* table;
        TcpEnd local, remote;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        // The client's end of a connection to 127.0.0.1:40000 from port 54321, and the server's end.
        {TCP, v4("127.0.0.1", 54321), v4("127.0.0.1", 40000), 65534},
        {TCP, v4("127.0.0.1", 40000), v4("127.0.0.1", 54321), 0},
        // The same port on another loopback address is another socket.
        {TCP, v4("127.0.0.2", 40000), v4("127.0.0.1", 40001), 1000},
        {TCP, v4("127.0.0.1", 40000), v4("127.0.0.1", 40001), std::nullopt},
        {TCP, v4("127.0.0.1", 54321), v4("127.0.0.1", 40001), std::nullopt},
        // A listening socket matches only the empty remote end.
        {TCP, v4("127.0.0.1", 1), v4("127.0.0.1", 40000), std::nullopt},
        // A dual-stack socket's IPv4 connection appears in tcp6 in the mapped form.
        {TCP6, v4("127.0.0.1", 0xA000), v4("127.0.0.1", 40000), 1001},
        {TCP6, v6("::1", 0xA001), v6("::1", 8080), 1002},
        {TCP6, v6("::1", 0xA001), v6("::1", 8081), std::nullopt},
        {"", v4("127.0.0.1", 54321), v4("127.0.0.1", 40000), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tcp_socket_owners_in(c.table, {TcpEnds{c.local, c.remote}}), std::vector<std::optional<uid_t>>{c.owner})
            << c.table << " local port " << c.local.port << " remote port " << c.remote.port;
    }
    // Several at once, each with its own answer.
    std::vector<TcpEnds> several;
    for (const Case& c : cases)
        if (c.table == TCP) several.push_back({c.local, c.remote});
    std::vector<std::optional<uid_t>> want;
    for (const Case& c : cases)
        if (c.table == TCP) want.push_back(c.owner);
    EXPECT_EQ(tcp_socket_owners_in(TCP, several), want);
}

TEST(TcpSocketOwner, FindsTheOwnerOfARealPeer) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    const std::optional<uid_t> me = ::geteuid();
    // The listener is not connected: it has no peer.
    EXPECT_EQ(tcp_peer_owners({served, client, listener}), (std::vector<std::optional<uid_t>>{me, me, std::nullopt}));
    ::close(served);
    ::close(client);
    ::close(listener);
}

}  // namespace
