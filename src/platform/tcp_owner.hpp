#pragma once
// Which user owns the other end of a TCP connection on this computer. Linux lists every TCP
// socket of the network namespace, with the user that created it, in /proc/net/tcp and
// /proc/net/tcp6; the peer's socket is the one whose local end is our remote end and whose
// remote end is our local end.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// One end of a TCP connection. IPv4 addresses are held in their IPv6-mapped form
// (::ffff:a.b.c.d), as a dual-stack socket shows them in /proc/net/tcp6.
struct TcpEnd {
    std::array<uint8_t, 16> address{};
    uint16_t port = 0;
    bool operator==(const TcpEnd&) const = default;
};

// The two ends of a connection, as one of its sockets sees them.
struct TcpEnds {
    TcpEnd local, remote;
};

// For each of `wanted`, the owner uid of the socket listed in `table` (the text of
// /proc/net/tcp or tcp6, header line included) whose local and remote ends are those; nothing
// where no line matches. Lines that cannot be read are skipped.
std::vector<std::optional<uid_t>> tcp_socket_owners_in(std::string_view table, const std::vector<TcpEnds>& wanted);

// For each connected TCP socket of `fds`, the owner uid of the socket at its other end on this
// computer; nothing where it cannot be found (the peer is elsewhere or already gone). The
// kernel's tables are read once for all of them.
std::vector<std::optional<uid_t>> tcp_peer_owners(const std::vector<int>& fds);
