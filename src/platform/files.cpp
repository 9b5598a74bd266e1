#include "platform/files.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/random.hpp"

namespace fs = std::filesystem;

std::string errno_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {
bool write_all(int fd, std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

void fsync_dir(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Follows symbolic links at the target (a bounded number of hops) so the file they point to
// is the one replaced.
fs::path resolve_links(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) return p;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p;
}
}  // namespace

Status write_file_atomically_at(const fs::path& target_in, std::string_view bytes, const AtomicWriteOptions& options) {
    fs::path target = resolve_links(target_in);
    fs::path dir = target.parent_path();
    std::string temp_name = options.temp_name;
    if (temp_name.empty()) {
        temp_name.append(".").append(target.filename().string()).append(".");
        Result<std::string> token = random_hex_token(6);
        if (!token) return Error{token.error()};
        temp_name.append(*token).append(".tmp");
    }
    fs::path temp = dir / temp_name;

    mode_t mode = options.new_file_mode;
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (options.no_replace) return Error{target.string() + ": " + errno_text(EEXIST)};
        mode = st.st_mode & 07777;
    }

    ::unlink(temp.c_str());  // a temporary left by an earlier failed run
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Error{temp.string() + ": " + errno_text(errno)};
    auto fail = [&](int err) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    };
    if (::fchmod(fd, mode) != 0) return fail(errno);  // the umask must not narrow or widen it
    if (!write_all(fd, bytes)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    }
    int rc;
    if (options.no_replace) {
        rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE));
    } else {
        rc = ::rename(temp.c_str(), target.c_str());
    }
    if (rc != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    }
    fsync_dir(dir);
    return {};
}

Result<FileBytes> read_file_bytes(const fs::path& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{path.string() + ": " + errno_text(errno)};
    FileBytes out;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return Error{path.string() + ": " + errno_text(EISDIR)};
        }
        out.has_info = true;
        out.file_size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        out.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        out.mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    }
    const size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;  // one more byte tells "longer"
    // Read straight into the result, sized for the whole file plus one byte that tells whether
    // it grew meanwhile; grow when it did (or when the size is unknown, as for pipes).
    size_t capacity = std::min<size_t>(want, out.file_size > 0 ? static_cast<size_t>(out.file_size) + 1 : 65536);
    out.bytes.resize(capacity);
    size_t got = 0;
    while (got < want) {
        if (got == out.bytes.size()) {
            capacity = std::min(want, std::max<size_t>(capacity * 2, 65536));
            out.bytes.resize(capacity);
        }
        ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error{path.string() + ": " + errno_text(err)};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.bytes.resize(got);
    if (limit != SIZE_MAX && out.bytes.size() > limit) {
        out.bytes.resize(limit);
        out.truncated = true;
    }
    return out;
}
