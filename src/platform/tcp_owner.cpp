#include "platform/tcp_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

template <class T>
bool decimal(std::string_view text, T& value) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// The real and effective uid of a process from its status file ("Uid:\treal\teffective..."),
// which every user may read (the owner of /proc/PID itself changes to root for a process that
// made itself not dumpable).
std::optional<std::pair<uid_t, uid_t>> process_uids(const std::string& dir) {
    const std::string status = read_proc_file((dir + "/status").c_str());
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    const size_t eol = status.find('\n', at + 1);
    std::string_view f[3];
    if (split_fields(std::string_view(status).substr(at + 5, eol - at - 5), f, 3) < 2) return std::nullopt;
    uid_t real = 0, effective = 0;
    if (!decimal(f[0], real) || !decimal(f[1], effective)) return std::nullopt;
    return std::pair{real, effective};
}

// Which of `inodes` a process running as `user` (real and effective uid) holds as an open
// socket. Processes that cannot be looked into are passed over.
std::vector<uint64_t> sockets_held_by(uid_t user, const std::vector<uint64_t>& inodes) {
    std::vector<uint64_t> held;
    DIR* proc = ::opendir("/proc");
    if (!proc) return held;
    while (dirent* entry = ::readdir(proc)) {
        if (held.size() == inodes.size()) break;
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const std::string dir = "/proc/" + std::string(name);
        const std::optional<std::pair<uid_t, uid_t>> uids = process_uids(dir);
        if (!uids || uids->first != user || uids->second != user) continue;
        const std::string fd_dir = dir + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (!fds) continue;
        while (dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            char link[64];
            const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, link, sizeof link - 1);
            if (n <= 8) continue;
            const std::string_view target(link, static_cast<size_t>(n));
            if (!target.starts_with("socket:[") || target.back() != ']') continue;
            uint64_t inode = 0;
            if (!decimal(target.substr(8, target.size() - 9), inode)) continue;
            if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end() &&
                std::find(held.begin(), held.end(), inode) == held.end())
                held.push_back(inode);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

}  // namespace

std::vector<std::optional<TcpSocket>> tcp_sockets_in(std::string_view table, const std::vector<TcpEnds>& wanted) {
    std::vector<std::optional<TcpSocket>> found(wanted.size());
    size_t pos = 0;
    while (pos < table.size()) {
        size_t eol = table.find('\n', pos);
        if (eol == std::string_view::npos) eol = table.size();
        const std::string_view line = table.substr(pos, eol - pos);
        pos = eol + 1;
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
        std::string_view f[10];
        if (split_fields(line, f, 10) < 10) continue;
        std::optional<TcpEnd> l = parse_end(f[1]), r = parse_end(f[2]);
        if (!l || !r) continue;
        TcpSocket socket;
        if (!decimal(f[7], socket.uid) || !decimal(f[9], socket.inode)) continue;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (!found[i] && wanted[i].local == *l && wanted[i].remote == *r) found[i] = socket;
        }
    }
    return found;
}

std::vector<bool> tcp_peers_owned_by(const std::vector<int>& fds, uid_t user) {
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
    std::vector<std::optional<TcpSocket>> sockets(fds.size());
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        bool missing = false;
        for (size_t i = 0; i < fds.size(); ++i) missing = missing || (known[i] && !sockets[i]);
        if (!missing) break;
        const std::vector<std::optional<TcpSocket>> found = tcp_sockets_in(read_proc_file(path), wanted);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (known[i] && !sockets[i]) sockets[i] = found[i];
        }
    }
    // The uid column alone is not enough: a socket no process holds any more (inode 0) is listed
    // as root's. Only a live socket that a process of the user holds counts.
    std::vector<uint64_t> inodes;
    for (const std::optional<TcpSocket>& s : sockets) {
        if (s && s->uid == user && s->inode != 0) inodes.push_back(s->inode);
    }
    const std::vector<uint64_t> held = inodes.empty() ? inodes : sockets_held_by(user, inodes);
    std::vector<bool> owned(fds.size(), false);
    for (size_t i = 0; i < fds.size(); ++i) {
        const std::optional<TcpSocket>& s = sockets[i];
        owned[i] = s && s->uid == user && s->inode != 0 && std::find(held.begin(), held.end(), s->inode) != held.end();
    }
    return owned;
}
