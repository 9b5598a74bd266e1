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

// A socket as the kernel's table lists it: the user that created it, and its inode, which is 0
// once no process holds it any longer (closed, the connection still winding down).
struct TcpSocket {
    uid_t uid = 0;
    uint64_t inode = 0;
    bool operator==(const TcpSocket&) const = default;
};

// For each of `wanted`, the socket listed in `table` (the text of /proc/net/tcp or tcp6, header
// line included) whose local and remote ends are those; nothing where no line matches. Lines
// that cannot be read are skipped.
std::vector<std::optional<TcpSocket>> tcp_sockets_in(std::string_view table, const std::vector<TcpEnds>& wanted);

// For each connected TCP socket of `fds`, whether the socket at its other end on this computer
// is live and belongs to `user`: listed as created by `user`, with an inode, and held open by a
// process running as `user` (real and effective uid). A socket closed meanwhile, a peer
// elsewhere or gone, or one that cannot be found among the user's processes does not count. The
// kernel's tables are read once for all of them, and the processes only when a socket passed
// the table.
std::vector<bool> tcp_peers_owned_by(const std::vector<int>& fds, uid_t user);
