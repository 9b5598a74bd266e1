#pragma once
// Safe file replacement.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

struct AtomicWriteOptions {
    // Mode of a file that does not exist yet (an existing target keeps its own mode).
    mode_t new_file_mode = 0644;
    // Fail instead of replacing an existing target (see rename_no_replace).
    bool no_replace = false;
    // A symbolic link at the target is followed, so the file it points to is replaced and the
    // link kept. Without it the link itself is replaced by the new file.
    bool follow_links = true;
    // A replaced file's mode is kept. Without it the new file always gets `new_file_mode` (a
    // file another user made open to all does not make the new one open to all).
    bool keep_mode = true;
    // Called once the new bytes are on disk beside the target, just before they replace it: the
    // last moment to look at what the rename will replace.
    std::function<void()> before_replace;
};

// Writes `bytes` to a temporary file in the target's folder (created exclusively under a name
// of its own, see atomic_temp_name), flushes it to disk, renames it over the target and
// flushes the folder. On any failure the old file is left as it was, the temporary is removed,
// and the error names the target and the system's reason. A temporary that is no longer the
// file written (another user's program put something in its place) is never renamed. The folder
// is never created.
Status write_file_atomically_at(const std::filesystem::path& target, std::string_view bytes,
                                const AtomicWriteOptions& options = {});

// Renames `from` to `to` only when nothing is at `to` (renameat2 with RENAME_NOREPLACE). File
// systems without that rename get a hard link and an unlink, which never replace either.
// Returns 0, or the errno of the failure (EEXIST when `to` is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the entry at `path` (a symbolic link itself, not where it leads) and flushes its folder,
// so that the removal outlives a crash. Returns 0, or the errno of the failure.
int remove_file_durably(const std::filesystem::path& path);

// Makes sure `folder` is a real folder below `base` (or `base` itself) at the moment of asking:
// the path, taken as written, stays inside `base`; each component below `base` is a folder and
// none is a symbolic link; missing components are created. Returns the failure as text naming
// the component ("…: a symbolic link, not a folder", "…: not inside …").
Status make_real_folder_below(const std::filesystem::path& base, const std::filesystem::path& folder);

// Copies the regular file `from` into a new file `to` created exclusively (never replacing
// anything: EEXIST when `to` is taken) with the source's permission bits, and flushes it to
// disk. A partial copy is removed. Returns 0 or the errno of the failure.
int copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to the first free name among `candidate(1)`, `candidate(2)`, ... `candidate(count)`
// without ever replacing anything: a no-replace rename, or, where a rename cannot cross file
// systems, copy_file_exclusive and then removing `from` (a copy whose source cannot be removed is
// taken back). A taken name (EEXIST) moves on to the next candidate. A symbolic link is moved as a
// link that leads to the same file: a new link at the free name (a relative target rewritten for
// its folder, checked to resolve to the same file), then the old link removed; the file it leads
// to is never moved or copied. Returns the path used, or the failure as text.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from, int count,
                                                const std::function<std::filesystem::path(int)>& candidate);

// The temporary name of an atomic write of the file named `target_name`:
// "{name}.tmp{pid}-{8 random hex digits}", unique to its writer even when two running programs
// (or two threads) write the same file. A name too long for the file system is shortened in
// front of the suffix. Fails only when the random source does.
Result<std::string> atomic_temp_name(std::string_view target_name);

// Whether `ext` (without its dot) is one of the note extensions: md, mkd, mdown, markdown, in
// any letter case.
bool is_markdown_extension(std::string_view ext);

// Whether `name` is a temporary of this program's own pattern: "{name}.tmp{pid}-{8 hex}", or
// the older "{note}.md.tmp{pid}" (any note extension) and "config.json.tmp". The writer's
// process id is put in `pid` (0 when the name holds none).
bool is_own_temporary_name(std::string_view name, long long* pid = nullptr);
// The name of the file a temporary of the program's own pattern belongs to ("a.md" for
// "a.md.tmp12-0123abcd"); empty when `name` is not one.
std::string_view own_temporary_target(std::string_view name);
// A temporary of the program's own pattern beside a note file ("{name}.md.tmp…", any note
// extension): the only temporaries the program leaves in a workspace.
bool is_note_temporary_name(std::string_view name);

// Removes the file at `path` when it is a regular file whose name is this program's temporary
// pattern and whose writer is gone: its process no longer runs (not this process), or the file
// is older than STALE_TEMPORARY_AGE (its process id now belongs to another program; no write
// takes that long). True when it was removed.
inline constexpr int64_t STALE_TEMPORARY_AGE_SECONDS = 3600;
bool remove_if_stale_temporary(const std::filesystem::path& path);
// remove_if_stale_temporary for every entry of `folder` (not below it) that is a temporary of
// the file named `target_name`. Returns how many went.
size_t remove_stale_temporaries_in(const std::filesystem::path& folder, std::string_view target_name);

// Reads at most `limit` bytes of a file; `truncated` tells whether more were there.
struct FileBytes {
    std::string bytes;
    bool truncated = false;
    // The opened file's information (following links), when it could be read: callers that
    // need the size or time need not look the path up a second time.
    bool has_info = false;
    uint64_t file_size = 0;
    int64_t mtime_seconds = 0;
    uint32_t mtime_nanoseconds = 0;
    // Identity and mode of the file read (links followed).
    uint64_t device = 0;
    uint64_t inode = 0;
    mode_t mode = 0;
    bool through_link = false;  // the path itself is a symbolic link
};
// Opens without blocking (a pipe or a device named like a file never holds the caller) and
// reads only regular files; anything else is an error "…: not a regular file".
Result<FileBytes> read_file_bytes(const std::filesystem::path& path, size_t limit = SIZE_MAX);

// Reads at most `length` bytes at `offset` of a regular file (fewer where the file ends first).
Result<std::string> read_file_range(const std::filesystem::path& path, uint64_t offset, size_t length);

// A regular file mapped read-only into memory: only the pages read become resident, and they
// are shared with every other program that maps the file. The file must not shrink while it is
// mapped (files that programs replace, like installed fonts, are replaced by renaming).
class MappedFile {
public:
    // Which file was mapped: its device, inode, size and modification time when it was opened.
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtime_sec = 0, mtime_nsec = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // Bytes written over the file's own at `offset`; they may run past its end and extend it.
    struct Edit {
        uint64_t offset = 0;
        std::string bytes;
    };

    static Result<std::shared_ptr<const MappedFile>> open(const std::filesystem::path& path);
    // The file mapped as `size` bytes (at least the file's length; zeros after it) with the
    // edits written over it, as a copy of the file with the edits would read. Only the pages the
    // edits touch become memory of the process's own; the others stay shared with the file.
    // An error when the file at `path` is no longer the file `identity` names.
    static Result<std::shared_ptr<const MappedFile>> open_edited(const std::filesystem::path& path,
                                                                 const Identity& identity, uint64_t size,
                                                                 const std::vector<Edit>& edits);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    const Identity& identity() const { return identity_; }

private:
    MappedFile(const char* data, size_t size, Identity identity, bool edited);
    const char* data_;
    size_t size_;
    Identity identity_;
    bool edited_;  // open_edited: written pages hold the only copy of the edits
    friend void release_mapped_file_pages();
};

// Lets go of the pages read so far of every file mapped with MappedFile::open: the process
// stops counting them, and a later read brings them back from the system's file cache (fonts
// read through for an atlas build are not read again until new glyphs are wanted). Mappings
// with edits are left as they are. For idle moments.
void release_mapped_file_pages();

// errno as a readable sentence, e.g. "Permission denied (os error 13)".
std::string errno_text(int err);
