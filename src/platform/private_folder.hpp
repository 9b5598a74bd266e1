#pragma once
// Folders that only this user can change: finding a base folder where no other user can rename
// or replace what it holds, making folders in it that only this user can enter, and removing
// folder trees. Everything is done through descriptors of the folders as they were opened
// (fstat, and the *at calls relative to them), never by looking a name up again, so a name
// that another program changes meanwhile is never taken for the folder that was checked.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "text/result.hpp"

// A file descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// Whether no user but the one running this program (and root) can rename, remove or replace
// what the folder described by `st` holds: it is owned by this user or by root, and either only
// its owner may write it or it has the sticky bit.
bool folder_closed_to_others(const struct stat& st);

// A folder held open, with its path as it was walked (absolute, no links on the way).
struct ProtectedFolder {
    std::filesystem::path path;
    UniqueFd fd;
};

// Opens the folder at `path` (absolute; its links are resolved first) when it and every folder
// on the way to it are closed to others (folder_closed_to_others): then nobody else can move
// anything at those names, and the path names this folder for as long as it stays. Each folder
// from the root down is opened relative to the one before without following a link, and judged
// by what was opened. The error names the folder: "{folder}: other users may rename what it
// holds", or the system's reason.
Result<ProtectedFolder> open_protected_folder(const std::filesystem::path& path);

// The same, first making the folders missing at the end of `path` (mode 0700), each in a folder
// already opened and found closed to others, and each judged as it was made and opened: nothing
// is made where another user could reach it (a link on the way into another user's folder is
// refused before anything is made there). The links on the way to the part that exists are
// resolved first.
Result<ProtectedFolder> make_protected_folder(const std::filesystem::path& path);

// Makes the folder `name` in the open folder `parent`, that only this user may enter (mode
// 0700), and opens it; a name that is taken fails (EEXIST). What was opened must be the folder
// made: a folder, not a link, of this user's, closed to group and others.
Result<UniqueFd> make_private_folder_at(int parent, const std::string& name);

// Removes the entry `name` of the open folder `parent`: a file or a link itself, a folder with
// everything it holds. Each folder is opened without following a link and emptied relative to
// its descriptor, so a link, or a folder swapped for one meanwhile, is removed itself and never
// what it leads to. True when the entry is gone.
bool remove_tree_at(int parent, const std::string& name);
// Removes everything the open folder holds, the same way. True when all of it went.
bool remove_folder_contents(int folder);
