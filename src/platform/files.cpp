#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/random.hpp"
#include "text/ascii.hpp"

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

// Longest file name the file system takes, in bytes.
constexpr size_t NAME_MAX_BYTES = 255;

// The end of a valid UTF-8 prefix of at most `max` bytes (never inside a character).
size_t utf8_cut(std::string_view s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool all_lower_hex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool is_note_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return is_markdown_extension(name.substr(dot + 1));
}

long long parse_pid(std::string_view digits) {
    if (!all_digits(digits) || digits.size() > 10) return -1;
    return std::stoll(std::string(digits));
}
}  // namespace

bool is_markdown_extension(std::string_view ext) {
    return ascii_iequals(ext, "md") || ascii_iequals(ext, "mkd") || ascii_iequals(ext, "mdown") ||
           ascii_iequals(ext, "markdown");
}

Status make_real_folder_below(const fs::path& base, const fs::path& folder) {
    const fs::path rel = folder.lexically_normal().lexically_relative(base.lexically_normal());
    if (base.empty() || rel.empty() || *rel.begin() == "..")
        return Error{folder.string() + ": not inside " + base.string()};
    fs::path at = base;
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        at /= part;
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT) return Error{at.string() + ": " + errno_text(err)};
            if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return Error{at.string() + ": " + errno_text(errno)};
            if (::lstat(at.c_str(), &st) != 0) return Error{at.string() + ": " + errno_text(errno)};
        }
        if (S_ISLNK(st.st_mode)) return Error{at.string() + ": a symbolic link, not a folder"};
        if (!S_ISDIR(st.st_mode)) return Error{at.string() + ": not a folder"};
    }
    return {};
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

int copy_file_exclusive(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st;
    int err = ::fstat(in, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err != 0) {
        ::close(in);
        return err;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        err = errno;
        ::close(in);
        return err;
    }
    char buffer[65536];
    while (err == 0) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        if (n == 0) break;
        if (!write_all(out, std::string_view(buffer, static_cast<size_t>(n)))) err = errno ? errno : EIO;
    }
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err != 0) ::unlink(to.c_str());
    else fsync_dir(to.parent_path());
    return err;
}

int remove_file_durably(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return errno;
    fsync_dir(path.parent_path());
    return 0;
}

namespace {

// What a link at `to_folder` holds to lead where the link text `text` leads from `from_folder`.
// An absolute text stays as it is. A relative one goes behind the way from `to_folder` to
// `from_folder`, both as the system names them (resolved: no link on that way, so every ".." on
// it is the folder above and every name a real folder); a ".." at the start of `text` then takes
// back the last folder of the way, which is only a shorter spelling of the same place. The rest
// of `text` is kept as written: past its first name it may pass through links of its own.
Result<fs::path> link_text_from(const fs::path& text, const fs::path& from_folder, const fs::path& to_folder) {
    if (text.is_absolute()) return text;
    std::error_code ec;
    const fs::path from = fs::canonical(from_folder.empty() ? fs::path(".") : from_folder, ec);
    if (ec) return Error{from_folder.string() + ": " + errno_text(ec.value())};
    const fs::path to = fs::canonical(to_folder.empty() ? fs::path(".") : to_folder, ec);
    if (ec) return Error{to_folder.string() + ": " + errno_text(ec.value())};
    std::vector<fs::path> way;
    for (const fs::path& part : from.lexically_relative(to))
        if (part != ".") way.push_back(part);
    const std::vector<fs::path> rest(text.begin(), text.end());
    size_t i = 0;
    for (;;) {
        while (i < rest.size() && rest[i] == ".") ++i;
        if (way.empty() || way.back() == ".." || i == rest.size() || rest[i] != "..") break;
        way.pop_back();
        ++i;
    }
    fs::path out;
    for (const fs::path& part : way) out /= part;
    for (; i < rest.size(); ++i) out /= rest[i];
    return out.empty() ? fs::path(".") : out;
}

// move_to_free_name for a symbolic link: a new link at the first free name that leads to the same
// place (symlink never replaces anything), then the old one removed. A link that leads to a file
// must lead to that very file (device and inode, as the system resolves it) from its new place,
// or nothing is moved.
Result<fs::path> move_link_to_free_name(const fs::path& from, int count, const std::function<fs::path(int)>& candidate) {
    std::error_code ec;
    const fs::path text = fs::read_symlink(from, ec);
    if (ec) return Error{from.string() + ": " + errno_text(ec.value())};
    struct stat target;
    const bool leads = ::stat(from.c_str(), &target) == 0;
    int err = EEXIST;
    fs::path last;
    for (int n = 1; n <= count && err == EEXIST; ++n) {
        last = candidate(n);
        Result<fs::path> moved_text = link_text_from(text, from.parent_path(), last.parent_path());
        if (!moved_text) return Error{moved_text.error()};
        if (::symlink(moved_text->c_str(), last.c_str()) != 0) {
            err = errno;
            continue;
        }
        struct stat now;
        if (leads && (::stat(last.c_str(), &now) != 0 || now.st_dev != target.st_dev || now.st_ino != target.st_ino)) {
            ::unlink(last.c_str());
            return Error{from.string() + ": the link would not lead to the same file from " + last.parent_path().string()};
        }
        if (::unlink(from.c_str()) != 0) {
            err = errno;
            ::unlink(last.c_str());
            return Error{from.string() + ": " + errno_text(err)};
        }
        fsync_dir(last.parent_path());
        fsync_dir(from.parent_path());
        return last;
    }
    return Error{(last.empty() ? from : last).string() + ": " + errno_text(err)};
}

}  // namespace

Result<fs::path> move_to_free_name(const fs::path& from, int count, const std::function<fs::path(int)>& candidate) {
    struct stat st;
    if (::lstat(from.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return move_link_to_free_name(from, count, candidate);
    int err = EEXIST;
    fs::path last;
    for (int n = 1; n <= count && err == EEXIST; ++n) {
        last = candidate(n);
        err = rename_no_replace(from, last);
        if (err == EXDEV) {
            // Another file system: copy into a new file, then remove the source.
            err = copy_file_exclusive(from, last);
            if (err == 0 && ::unlink(from.c_str()) != 0) {
                err = errno;
                ::unlink(last.c_str());
                return Error{from.string() + ": " + errno_text(err)};
            }
        }
        if (err == 0) {
            fsync_dir(last.parent_path());
            return last;
        }
    }
    return Error{(last.empty() ? from : last).string() + ": " + errno_text(err)};
}

Result<std::string> atomic_temp_name(std::string_view target_name) {
    Result<std::string> token = random_hex_token(4);
    if (!token) return Error{token.error()};
    const std::string suffix = ".tmp" + std::to_string(static_cast<long long>(::getpid())) + "-" + *token;
    std::string name(target_name);
    if (name.size() + suffix.size() > NAME_MAX_BYTES) name.resize(utf8_cut(name, NAME_MAX_BYTES - suffix.size()));
    return name + suffix;
}

bool is_own_temporary_name(std::string_view name, long long* pid) {
    if (pid) *pid = 0;
    if (name == "config.json.tmp") return true;
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp == 0) return false;
    std::string_view rest = name.substr(tmp + 4);
    const size_t dash = rest.find('-');
    long long id = -1;
    if (dash != std::string_view::npos) {
        // "{name}.tmp{pid}-{8 hex}"
        std::string_view token = rest.substr(dash + 1);
        if (token.size() != 8 || !all_lower_hex(token)) return false;
        id = parse_pid(rest.substr(0, dash));
    } else {
        // The older "{note}.md.tmp{pid}".
        if (!is_note_extension(name.substr(0, tmp))) return false;
        id = parse_pid(rest);
    }
    if (id <= 0) return false;
    if (pid) *pid = id;
    return true;
}

std::string_view own_temporary_target(std::string_view name) {
    if (!is_own_temporary_name(name)) return {};
    return name.substr(0, name.rfind(".tmp"));
}

bool is_note_temporary_name(std::string_view name) { return is_note_extension(own_temporary_target(name)); }

bool remove_if_stale_temporary(const fs::path& path) {
    long long pid = 0;
    if (!path.has_filename() || !is_own_temporary_name(path.filename().native(), &pid)) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (pid == static_cast<long long>(::getpid())) return false;
    const bool writer_runs = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    const bool old = static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(st.st_mtim.tv_sec) >
                     STALE_TEMPORARY_AGE_SECONDS;
    // Without a process id (the older shared settings name) only the age tells.
    if (pid > 0 ? (writer_runs && !old) : !old) return false;
    return ::unlink(path.c_str()) == 0;
}

size_t remove_stale_temporaries_in(const fs::path& folder, std::string_view target_name) {
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (own_temporary_target(it->path().filename().native()) == target_name)
            removed += remove_if_stale_temporary(it->path());
    return removed;
}

Status write_file_atomically_at(const fs::path& target_in, std::string_view bytes, const AtomicWriteOptions& options) {
    fs::path target = options.follow_links ? resolve_links(target_in) : target_in;
    fs::path dir = target.parent_path();

    mode_t mode = options.new_file_mode;
    struct stat st;
    bool exists = (options.follow_links ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
    if (exists) {
        if (options.no_replace) return Error{target.string() + ": " + errno_text(EEXIST)};
        // A link that is replaced gives the new file the mode of a new file, not its own 0777.
        if (!S_ISLNK(st.st_mode) && options.keep_mode) mode = st.st_mode & 07777;
    }

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        Result<std::string> name = atomic_temp_name(target.filename().native());
        if (!name) return Error{name.error()};
        temp = dir / *name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    // The target is named: the temporary's name means nothing to the user.
    if (fd < 0) return Error{target.string() + ": " + errno_text(errno)};
    auto fail = [&](int err) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    };
    if (::fchmod(fd, mode) != 0) return fail(errno);  // the umask must not narrow or widen it
    if (!write_all(fd, bytes)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    struct stat written;
    if (::fstat(fd, &written) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    }
    // In a folder others may write, the temporary could have been swapped for another file.
    struct stat now;
    if (::lstat(temp.c_str(), &now) != 0 || now.st_dev != written.st_dev || now.st_ino != written.st_ino)
        return Error{target.string() + ": the temporary file was replaced by another program"};
    if (options.before_replace) options.before_replace();
    int err = 0;
    if (options.no_replace) {
        err = rename_no_replace(temp, target);
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return Error{target.string() + ": " + errno_text(err)};
    }
    fsync_dir(dir);
    return {};
}

namespace {
// A regular file opened for reading, with what identifies it; closed when it goes.
struct OpenFile {
    int fd = -1;
    MappedFile::Identity identity;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

Result<bool> open_regular(const fs::path& path, OpenFile& out) {
    out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (out.fd < 0) return Error{path.string() + ": " + errno_text(errno)};
    struct stat st;
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool regular = S_ISREG(st.st_mode);
        return Error{path.string() + ": " + (regular ? errno_text(err) : std::string("not a regular file"))};
    }
    out.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0, static_cast<int64_t>(st.st_mtim.tv_sec),
                    static_cast<int64_t>(st.st_mtim.tv_nsec)};
    return true;
}
}  // namespace

namespace {
// The live mappings of files without edits, for release_mapped_file_pages.
struct MappedFiles {
    std::mutex mutex;
    std::unordered_set<const MappedFile*> plain;
};
MappedFiles& mapped_files() {
    static MappedFiles* files = new MappedFiles;  // never destroyed: mappings may outlive statics
    return *files;
}
}  // namespace

MappedFile::MappedFile(const char* data, size_t size, Identity identity, bool edited)
    : data_(data), size_(size), identity_(identity), edited_(edited) {
    if (edited_ || size_ == 0) return;
    MappedFiles& files = mapped_files();
    std::lock_guard lock(files.mutex);
    files.plain.insert(this);
}

void release_mapped_file_pages() {
    MappedFiles& files = mapped_files();
    std::lock_guard lock(files.mutex);
    // A private mapping never written: its pages are the file's, so dropping them loses nothing.
    for (const MappedFile* f : files.plain) ::madvise(const_cast<char*>(f->data_), f->size_, MADV_DONTNEED);
}

Result<std::shared_ptr<const MappedFile>> MappedFile::open(const fs::path& path) {
    OpenFile file;
    if (auto r = open_regular(path, file); !r) return Error{r.error()};
    const size_t size = static_cast<size_t>(file.identity.size);
    if (size == 0) return std::shared_ptr<const MappedFile>(new MappedFile("", 0, file.identity, false));
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (p == MAP_FAILED) return Error{path.string() + ": " + errno_text(errno)};
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const char*>(p), size, file.identity, false));
}

Result<std::shared_ptr<const MappedFile>> MappedFile::open_edited(const fs::path& path, const Identity& identity,
                                                                  uint64_t size, const std::vector<Edit>& edits) {
    OpenFile file;
    if (auto r = open_regular(path, file); !r) return Error{r.error()};
    if (!(file.identity == identity)) return Error{path.string() + ": the file changed since it was read"};
    const uint64_t length = file.identity.size;
    if (size < length || size == 0 || size > SIZE_MAX / 2) return Error{path.string() + ": the edited size is wrong"};
    for (const Edit& e : edits)
        if (e.offset > size || e.bytes.size() > size - e.offset) return Error{path.string() + ": an edit lies past the end"};
    // Zeroed memory for the whole, the file mapped over its start: pages past the file's end
    // would not be readable in a mapping of the file itself. Both are private, so the edits
    // copy only the pages they touch and never reach the file.
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return Error{path.string() + ": " + errno_text(errno)};
    if (length > 0 &&
        ::mmap(area, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, file.fd, 0) == MAP_FAILED) {
        const int err = errno;
        ::munmap(area, size);
        return Error{path.string() + ": " + errno_text(err)};
    }
    char* bytes = static_cast<char*>(area);
    for (const Edit& e : edits) std::memcpy(bytes + e.offset, e.bytes.data(), e.bytes.size());
    ::mprotect(area, size, PROT_READ);
    return std::shared_ptr<const MappedFile>(new MappedFile(bytes, static_cast<size_t>(size), file.identity, true));
}

MappedFile::~MappedFile() {
    if (!edited_ && size_ > 0) {
        MappedFiles& files = mapped_files();
        std::lock_guard lock(files.mutex);
        files.plain.erase(this);
    }
    if (size_ > 0) ::munmap(const_cast<char*>(data_), size_);
}

Result<std::string> read_file_range(const fs::path& path, uint64_t offset, size_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{path.string() + ": " + errno_text(errno)};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        return Error{path.string() + ": " + (S_ISREG(st.st_mode) ? errno_text(err) : std::string("not a regular file"))};
    }
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    std::string out(offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(length, size - offset)), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Error{path.string() + ": " + errno_text(err)};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

Result<FileBytes> read_file_bytes(const fs::path& path, size_t limit) {
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    // Tried without following a link first, which tells whether the path is one at no cost.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    FileBytes out;
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        out.through_link = true;
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) return Error{path.string() + ": " + errno_text(errno)};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return Error{path.string() + ": " + errno_text(err)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return Error{path.string() + ": " + errno_text(EISDIR)};
        return Error{path.string() + ": not a regular file"};
    }
    out.has_info = true;
    out.file_size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.mode = st.st_mode;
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
        const bool short_read = static_cast<size_t>(n) < out.bytes.size() - got;
        got += static_cast<size_t>(n);
        // A read that stops short at exactly the size the file had is at its end: the read that
        // would only say so is spared (one system call per note at start). A file that grew
        // fills the byte past that size and is read on.
        if (short_read && got == out.file_size) break;
    }
    ::close(fd);
    out.bytes.resize(got);
    if (limit != SIZE_MAX && out.bytes.size() > limit) {
        out.bytes.resize(limit);
        out.truncated = true;
    }
    return out;
}
