/*
 * Checks, makes and removes folders through open descriptors. walk_protected resolves the links of
 * a path once with realpath, then reopens each part from "/" with openat and O_NOFOLLOW, and
 * accepts each only when folder_closed_to_others holds for the fstat of what was opened. Missing
 * folders at the end are made with mode 0700 and judged the same way. remove_tree_below and
 * remove_contents call each other to delete a tree relative to descriptors, with depth capped by
 * MAX_DEPTH. UniqueFd owns each descriptor, so every early return closes it.
 */
#include "platform/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace fs = std::filesystem;

namespace {

// Folders are removed at most this deep: an export's browser profile is a few levels deep.
constexpr int MAX_DEPTH = 64;

// Declared ahead because it and remove_contents call each other.
bool remove_tree_below(int parent, const std::string& name, int depth);

bool remove_contents(int folder, int depth) {
    // closedir closes the descriptor fdopendir was given, so a duplicate is handed over and the
    // caller's `folder` stays open.
    const int fd = ::dup(folder);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names are gathered first and removed only after the stream is closed, so nothing is unlinked
    // while readdir is still going, and only one descriptor per level stays open during recursion.
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") entries.emplace_back(n);
    }
    ::closedir(dir);  // closes fd
    bool removed = true;
    // The call comes before `&& removed`, so every entry is still tried after one fails; the
    // result is false if any failed.
    for (const std::string& entry : entries) removed = remove_tree_below(folder, entry, depth + 1) && removed;
    return removed;
}

bool remove_tree_below(int parent, const std::string& name, int depth) {
    struct stat st;
    // Not following links, a name that is already gone counts as removed; any other error fails.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // Anything that is not a folder, a link included, is unlinked itself.
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    // remove_tree_at starts at 0 and each nested folder adds 1. A folder at depth 65 fails, which
    // leaves each folder above it non-empty, so their removal fails too.
    if (depth > MAX_DEPTH) return false;
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    const bool emptied = remove_contents(fd.get(), depth);
    // The folder is removed only once emptied; ENOENT, when it went meanwhile, counts as gone.
    return emptied && (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

// Without the self check, reset would close the descriptor and then take the -1 it left behind.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool folder_closed_to_others(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return false;
    // The owner must be the effective user or root.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    // /tmp with mode 1777 passes on its sticky bit. A folder with mode 0755 passes, and one with
    // 0775 and no sticky bit fails.
    return (st.st_mode & S_ISVTX) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

std::string open_to_others(const fs::path& folder) { return folder.string() + ": other users may rename what it holds"; }

// The folder `name` of the open folder `parent`, opened without following a link, when it is
// closed to others.
Result<UniqueFd> open_closed_folder_at(int parent, const fs::path& at, const std::string& name) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return Error{at.string() + ": " + errno_text(errno)};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Error{at.string() + ": " + errno_text(errno)};
    if (!folder_closed_to_others(st)) return Error{open_to_others(at)};
    return fd;
}

// open_protected_folder, and with `make_missing` make_protected_folder.
Result<ProtectedFolder> walk_protected(const fs::path& path, bool make_missing) {
    // A relative path is refused with the EINVAL text.
    if (!path.is_absolute()) return Error{path.string() + ": " + errno_text(EINVAL)};
    // The links on the way are resolved once; the walk below then takes none. Folders missing at
    // the end (their names only, never "." or "..") are made by the walk.
    std::vector<std::string> missing;
    fs::path existing = path;
    char resolved[PATH_MAX];
    // For /home/u/a/b with only /home/u present, realpath fails twice with ENOENT and then
    // succeeds on /home/u. Each name is inserted at the front, so missing = {a, b}.
    while (!::realpath(existing.c_str(), resolved)) {
        const int err = errno;
        const fs::path name = existing.filename();
        // Only ENOENT with make_missing goes on. A trailing '/' gives an empty file name and fails
        // too.
        if (!make_missing || err != ENOENT || name.empty() || name == "." || name == "..")
            return Error{path.string() + ": " + errno_text(err)};
        missing.insert(missing.begin(), name.string());
        existing = existing.parent_path();
    }
    fs::path walked = resolved;
    // The walk starts at the root, and the root itself must pass the same check.
    UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error{"/: " + errno_text(errno)};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Error{"/: " + errno_text(errno)};
    if (!folder_closed_to_others(st)) return Error{open_to_others("/")};
    fs::path at = "/";
    // For /home/u the parts are "home" then "u"; for "/" the loop does nothing.
    for (const fs::path& part : walked.relative_path()) {
        at /= part;
        Result<UniqueFd> next = open_closed_folder_at(fd.get(), at, part.string());
        if (!next) return Error{next.error()};
        fd = std::move(*next);
    }
    // Each missing folder is made in one that was found closed to others, only this user's.
    for (const std::string& name : missing) {
        at /= name;
        // EEXIST is allowed, but a folder made meanwhile by someone else must still open as a
        // folder without a link and pass open_closed_folder_at.
        if (::mkdirat(fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{at.string() + ": " + errno_text(errno)};
        Result<UniqueFd> next = open_closed_folder_at(fd.get(), at, name);
        if (!next) return Error{next.error()};
        fd = std::move(*next);
    }
    // `at` is the walked path with the made names appended.
    return ProtectedFolder{at, std::move(fd)};
}

}  // namespace

Result<ProtectedFolder> open_protected_folder(const fs::path& path) { return walk_protected(path, false); }

Result<ProtectedFolder> make_protected_folder(const fs::path& path) { return walk_protected(path, true); }

Result<UniqueFd> make_private_folder_at(int parent, const std::string& name) {
    // Unlike the walk, a name that is taken fails here.
    if (::mkdirat(parent, name.c_str(), 0700) != 0) return Error{errno_text(errno)};
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return Error{errno_text(errno)};
    // The mode asked for, whatever the umask took away.
    if (::fchmod(fd.get(), 0700) != 0) return Error{errno_text(errno)};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Error{errno_text(errno)};
    // (mode & 077) == 0 means no permission bit is set for group or others.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return Error{name + ": not a folder of this user's alone"};
    return fd;
}

bool remove_tree_at(int parent, const std::string& name) { return remove_tree_below(parent, name, 0); }

bool remove_folder_contents(int folder) { return remove_contents(folder, 0); }
