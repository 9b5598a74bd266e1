#pragma once
// The workspace scan: the walk over the workspace folder with its ignore rules, the note list
// in its display order, the folder tree with note counts, and the cheap change fingerprint.
//
// Every walk of the workspace uses the same rules: folders whose names begin with a dot, the
// built-in tool and build folders, package metadata and bundle folders, Python virtual
// environments and the user's excluded names are skipped with everything below them; links
// are never followed; files whose names begin with a dot are not notes.
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "storage/notes.hpp"

// One folder of the workspace tree.
struct FolderNode {
    std::string name;                // the folder's name as text (invalid bytes replaced)
    std::filesystem::path path;      // the folder's path
    std::string rel_path;            // relative to the workspace root, '/'-separated; "" for the root
    std::vector<FolderNode> children;  // sub-folders that the ignore rules let through, name order
    uint64_t direct_notes = 0;       // notes directly in this folder
    uint64_t total_notes = 0;        // notes in this folder and all its sub-folders
};

inline FolderNode clone_folder_node(const FolderNode& node) { return node; }

// Number of Markdown files found (capped at MAX_WORKSPACE_NOTES + 1) and the newest last-write
// time among them in whole seconds since 1970 (0 when there is none).
struct WorkspaceFingerprint {
    uint64_t count = 0;
    uint64_t newest = 0;
    // The folders the walk went into, by path, in no order: a folder renamed keeps its notes'
    // times and count.
    uint64_t folders = 0;
    bool operator==(const WorkspaceFingerprint&) const = default;
};

// What a scan of the workspace found.
struct WorkspaceScan {
    FolderNode root;
    std::vector<Note> notes;  // in note order; at most MAX_WORKSPACE_NOTES
    uint64_t unreadable = 0;  // entries the walk could not read plus note files that failed to read
    bool truncated = false;   // the scan stopped at the note limit
    // When asked for (ScanOptions::fingerprint): the fingerprint workspace_fingerprint gives for
    // the same folder, taken from the scan's own walk and reads. None when the scan was stopped,
    // or reached the note limit or found more note files than it (see ScanOptions::fingerprint).
    std::optional<WorkspaceFingerprint> fingerprint;
};

// At most this many notes are read and kept.
inline constexpr size_t MAX_WORKSPACE_NOTES = 20000;

// Folder names never scanned (exact, case-sensitive).
extern const std::array<std::string_view, 30> IGNORED_DIRS;

// True when the folder `name` at `path` must be skipped (see the rules at the top).
bool is_ignored_dir(std::string_view name, const std::filesystem::path& path,
                    const std::vector<std::string>& excluded);
// True for a note file name: extension md, mkd, mdown or markdown in any ASCII case.
bool is_markdown_path(const std::filesystem::path& path);

// A node with name and path set, no rel_path, no children and zero counts.
FolderNode folder_node_from_path(const std::filesystem::path& path);

// One entry of a folder listing as the tree sees it.
struct FolderEntry {
    std::string name;            // the entry's name as text (invalid bytes replaced)
    std::filesystem::path path;  // folder / raw name
    bool is_folder = false;      // a real folder, not a link to one
    bool readable = true;        // the entry's type could be determined
};
// Lists the entries of `folder` (without "." and ".."); with `folders_only`, entries that the
// listing shows to be something else are left out. False when the folder cannot be listed.
bool list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& out,
                         bool folders_only = false);
// The entries that are readable real folders not skipped by the ignore rules, in listing order.
std::vector<FolderEntry> subfolder_entries(std::vector<FolderEntry> entries,
                                           const std::vector<std::string>& excluded);
// The sub-folders of `folder` that the tree shows, in listing order (empty when it cannot be listed).
std::vector<FolderEntry> list_subfolders(const std::filesystem::path& folder,
                                         const std::vector<std::string>& excluded);
// Tree order of folder entries: by fully lower-cased name, byte by byte.
bool cmp_folded_name(const FolderEntry& a, const FolderEntry& b);

// Fills in `node`'s children below `folder`, recursively.
void read_folder_node(const std::filesystem::path& root, const std::filesystem::path& folder, FolderNode& node,
                      const std::vector<std::string>& excluded);
// Sets direct_notes and total_notes of `node` and all its descendants from the note list's
// rel_paths; returns the node's total.
uint64_t subtree_for_folder(FolderNode& node, const std::vector<Note>& notes);
// Counts one note at `rel_path` into the tree (`delta` +1) or out of it (-1), as
// subtree_for_folder would after the note joined or left the list: its folder's direct_notes and
// the total_notes of that folder and every folder above it. A note whose folder the tree does
// not show counts nowhere, as in subtree_for_folder.
void count_note_in_folders(FolderNode& root, std::string_view rel_path, int delta);

// The note order: pinned first, then newest modification first (notes without a time last),
// then lower-cased path in byte order; stable.
bool note_order_before(const Note& a, const Note& b);
void sort_note_entries(std::vector<Note>& notes);
// The same order by insertion, for short lists.
void sort_note_entries_small(std::vector<Note>& notes);
// The order sort_note_entries gives after only `notes[i]` changed in a list in note order: that
// note moves to its place and only the notes it passes move (no new list is made). Returns the
// note's new index.
size_t move_note_to_its_place(std::vector<Note>& notes, size_t i);

// Scans the workspace. Never fails: a missing root or a root that is not a folder gives an
// empty tree and no notes.
WorkspaceScan build_workspace_tree(const std::filesystem::path& root, const std::vector<std::string>& excluded);
// The change fingerprint: uses only the folder listings, opens no note file.
WorkspaceFingerprint workspace_fingerprint(const std::filesystem::path& root,
                                           const std::vector<std::string>& excluded);

// Whether a scan of `root` would read the file at `path` as a note, by the same rules and
// system calls as the walk: every folder between the root and the file is a real folder the
// ignore rules let through, and the file is a regular Markdown file whose name begins with no
// dot. Used to take the program's own change of one
// file into the note list without walking the workspace.
bool scan_would_read(const std::filesystem::path& root, const std::vector<std::string>& excluded,
                     const std::filesystem::path& path);

// ---- The walk itself, shared by the scan and the fingerprint ----

struct WalkSystem;
// Knobs of the scan and the fingerprint, for tests: a lower note limit and fake system calls.
struct ScanOptions {
    size_t max_notes = MAX_WORKSPACE_NOTES;
    const WalkSystem* system = nullptr;  // null: the real system calls
    // Threads that read notes during a scan, the calling thread included (0: the number of
    // processors, at most 4). The first `sequential_notes` note files are read on the calling
    // thread alone, so a small workspace starts no thread. Helpers end before the scan returns;
    // the result does not depend on either knob.
    size_t max_threads = 0;
    size_t sequential_notes = 64;
    // Once a stop is requested the walk ends at the next file and the result is incomplete:
    // the caller throws it away (a check on another thread when the program quits).
    std::stop_token stop;
    // BodyLowering::Later leaves every body's lowering for later (see read_note).
    BodyLowering lowering = BodyLowering::Now;
    // When set, called for each of this program's temporaries in the folders the scan visits
    // (WalkOptions::own_temporary): the start-up scan removes the stale ones on its way, so
    // that the workspace is walked once for both.
    std::function<void(const std::filesystem::path&)> own_temporary;
    // Also take the change fingerprint (WorkspaceScan::fingerprint) from the scan's walk and
    // reads, so that the workspace is walked once rather than twice: the write times come from
    // reading the notes, and only a note file that fails to read has its information read
    // besides. Past the note limit the fingerprint's own walk ends part way, at a place the
    // scan's walk cannot tell: the caller takes the fingerprint's walk then.
    bool fingerprint = false;
};
WorkspaceScan build_workspace_tree(const std::filesystem::path& root, const std::vector<std::string>& excluded,
                                   const ScanOptions& options);
WorkspaceFingerprint workspace_fingerprint(const std::filesystem::path& root,
                                           const std::vector<std::string>& excluded, const ScanOptions& options);

// The system calls the walk makes; tests replace them to make entries fail.
struct WalkSystem {
    // openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags)
    std::function<int(int dir_fd, const char* name, int flags)> open_dir_at;
    // fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW)
    std::function<int(int dir_fd, const char* name, struct stat* st)> lstat_at;
};
// The real system calls.
const WalkSystem& real_walk_system();

struct WalkOptions {
    // Read every note file's information (its last-write time); otherwise only entries whose
    // type the listing does not tell are queried.
    bool note_info = false;
    const WalkSystem* system = nullptr;  // null: the real system calls
    // When set, called for each regular file named like one of this program's temporaries of a
    // note (is_note_temporary_name), in the folders the walk visits.
    std::function<void(const std::filesystem::path&)> own_temporary;
    // When set, called for each folder the walk goes into (the root not included).
    std::function<void(const std::filesystem::path&)> folder;
};


// Called for each note file in walk order with its path and, when asked for or needed, its
// information (else null). Returning false ends the walk.
using NoteFileVisitor = std::function<bool(const std::filesystem::path& path, const struct stat* info)>;

// Walks below `root` (depth first, entries in listing order, links not followed) and calls
// `visit` for every note file. Returns the number of entries that could not be read: folders
// that could not be listed and entries whose information could not be read.
uint64_t walk_note_files(const std::filesystem::path& root, const std::vector<std::string>& excluded,
                         const WalkOptions& options, const NoteFileVisitor& visit);
