#include "platform/tcp_owner.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace {

std::optional<uint32_t> hex_number(std::string_view text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints the address as
// 32-bit words in this computer's byte order, so each word's bytes are its memory bytes.
std::optional<TcpEnd> parse_end(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || (colon != 8 && colon != 32)) return std::nullopt;
    std::optional<uint32_t> port = hex_number(text.substr(colon + 1));
    if (!port || *port > 0xFFFF) return std::nullopt;
    TcpEnd end;
    end.port = static_cast<uint16_t>(*port);
    uint8_t bytes[16];
    for (size_t word = 0; word * 8 < colon; ++word) {
        std::optional<uint32_t> w = hex_number(text.substr(word * 8, 8));
        if (!w) return std::nullopt;
        std::memcpy(bytes + word * 4, &*w, 4);
    }
    if (colon == 8) {
        end.address[10] = 0xFF;
        end.address[11] = 0xFF;
        std::memcpy(end.address.data() + 12, bytes, 4);
    } else {
        std::memcpy(end.address.data(), bytes, 16);
    }
    return end;
}

// The whitespace-separated fields of a line, up to `count`.
size_t split_fields(std::string_view line, std::string_view* fields, size_t count) {
    size_t n = 0, pos = 0;
    while (n < count) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        size_t end = line.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = line.size();
        fields[n++] = line.substr(pos, end - pos);
        pos = end;
    }
    return n;
}

std::optional<TcpEnd> end_of(const sockaddr_storage& addr) {
    TcpEnd end;
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        end.address[10] = 0xFF;
        end.address[11] = 0xFF;
        std::memcpy(end.address.data() + 12, &in->sin_addr, 4);
        end.port = ntohs(in->sin_port);
        return end;
    }
    if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        std::memcpy(end.address.data(), &in6->sin6_addr, 16);
        end.port = ntohs(in6->sin6_port);
        return end;
    }
    return std::nullopt;
}

// A /proc file's whole text (its size is not known beforehand); empty when it cannot be read.
std::string read_proc_file(const char* path) {
    std::string text;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char piece[65536];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(piece, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::vector<std::optional<uid_t>> tcp_socket_owners_in(std::string_view table, const std::vector<TcpEnds>& wanted) {
    std::vector<std::optional<uid_t>> owners(wanted.size());
    size_t pos = 0;
    while (pos < table.size()) {
        size_t eol = table.find('\n', pos);
        if (eol == std::string_view::npos) eol = table.size();
        const std::string_view line = table.substr(pos, eol - pos);
        pos = eol + 1;
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::string_view f[8];
        if (split_fields(line, f, 8) < 8) continue;
        std::optional<TcpEnd> l = parse_end(f[1]), r = parse_end(f[2]);
        if (!l || !r) continue;
        uid_t uid = 0;
        auto [ptr, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
        if (ec != std::errc() || ptr != f[7].data() + f[7].size()) continue;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (!owners[i] && wanted[i].local == *l && wanted[i].remote == *r) owners[i] = uid;
        }
    }
    return owners;
}

std::vector<std::optional<uid_t>> tcp_peer_owners(const std::vector<int>& fds) {
    // The peer's socket has this socket's ends the other way round.
    std::vector<TcpEnds> wanted(fds.size());
    std::vector<bool> known(fds.size(), false);
    for (size_t i = 0; i < fds.size(); ++i) {
        sockaddr_storage mine{}, theirs{};
        socklen_t mine_len = sizeof mine, theirs_len = sizeof theirs;
        if (::getsockname(fds[i], reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0) continue;
        if (::getpeername(fds[i], reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) continue;
        std::optional<TcpEnd> local = end_of(mine), remote = end_of(theirs);
        if (!local || !remote) continue;
        wanted[i] = TcpEnds{*remote, *local};
        known[i] = true;
    }
    std::vector<std::optional<uid_t>> owners(fds.size());
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        bool missing = false;
        for (size_t i = 0; i < fds.size(); ++i) missing = missing || (known[i] && !owners[i]);
        if (!missing) break;
        const std::vector<std::optional<uid_t>> found = tcp_socket_owners_in(read_proc_file(path), wanted);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (known[i] && !owners[i]) owners[i] = found[i];
        }
    }
    return owners;
}
