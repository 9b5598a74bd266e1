#include "storage/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/files.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

const std::array<std::string_view, 30> IGNORED_DIRS = {
    ".git",          ".hg",         ".svn",         ".trash",        ".obsidian",
    ".idea",         ".vscode",     "node_modules", "bower_components", "vendor",
    "target",        "build",       "dist",         "out",           ".next",
    ".nuxt",         ".gradle",     "Pods",         "__pycache__",   "site-packages",
    ".venv",         "venv",        "myenv",        ".tox",          ".mypy_cache",
    ".pytest_cache", ".ruff_cache", "__pypackages__", ".cache",      ".terraform",
};

namespace {

constexpr std::string_view IGNORED_SUFFIXES[] = {".dist-info", ".egg-info", ".app", ".framework"};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The user's excluded names, trimmed, without the empty ones.
std::vector<std::string_view> trimmed_excluded(const std::vector<std::string>& excluded) {
    std::vector<std::string_view> out;
    out.reserve(excluded.size());
    for (const auto& e : excluded) {
        std::string_view t = trim_white_space(e);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

// Rules 1 to 4 of the ignore rules: everything decided by the name alone.
bool ignored_by_name(std::string_view name, const std::vector<std::string_view>& excluded) {
    if (!name.empty() && name[0] == '.') return true;
    for (std::string_view n : IGNORED_DIRS)
        if (name == n) return true;
    for (std::string_view suffix : IGNORED_SUFFIXES)
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    for (std::string_view e : excluded)
        if (ascii_iequal(name, e)) return true;
    return false;
}

// Rule 5: the folder holds a "pyvenv.cfg" that is not a folder (links followed). Any failure
// to read its information means no.
bool holds_pyvenv_cfg_at(int dir_fd, const std::string& folder_name) {
    struct stat st;
    std::string rel = folder_name + "/pyvenv.cfg";
    if (fstatat(dir_fd, rel.c_str(), &st, 0) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

std::string name_text(const char* raw) { return decode_utf8_lossy(raw).text; }

bool is_markdown_name(std::string_view name_bytes) {
    // The extension: after the last dot; none without a dot, for a leading-only dot and "..".
    if (name_bytes == "..") return false;
    size_t dot = name_bytes.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name_bytes.substr(dot + 1);
    return is_markdown_extension(ext);
}

int real_open_dir_at(int dir_fd, const char* name, int flags) {
    return ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
}
int real_lstat_at(int dir_fd, const char* name, struct stat* st) {
    return ::fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW);
}

enum class EntryKind { Folder, Regular, Other };

EntryKind kind_from_mode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::Regular;
    return EntryKind::Other;  // links, devices, pipes, sockets
}

struct RawEntry {
    std::string name;  // raw bytes
    unsigned char type;
};

// Reads the names of an open folder. Returns false when reading failed part way.
bool read_names(DIR* dir, std::vector<RawEntry>& out) {
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (!e) return errno == 0;
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        out.push_back(RawEntry{n, e->d_type});
    }
}

class Walker {
public:
    Walker(const std::vector<std::string>& excluded, const WalkOptions& options, const NoteFileVisitor& visit)
        : excluded_(trimmed_excluded(excluded)),
          options_(options),
          sys_(options.system ? *options.system : real_walk_system()),
          visit_(visit) {}

    // Walks the folder open at `fd` (taken over). Returns false when the walk was ended.
    bool walk(int fd, const fs::path& dir_path) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            ++unreadable_;
            return true;
        }
        std::vector<RawEntry> entries;
        if (!read_names(dir, entries)) ++unreadable_;
        const int dfd = ::dirfd(dir);
        bool go_on = true;
        for (const RawEntry& raw : entries) {
            if (!visit_entry(dfd, dir_path, raw)) {
                go_on = false;
                break;
            }
        }
        ::closedir(dir);
        return go_on;
    }

    uint64_t unreadable() const { return unreadable_; }
    void add_unreadable() { ++unreadable_; }

private:
    bool visit_entry(int dfd, const fs::path& dir_path, const RawEntry& raw) {
        struct stat st;
        bool have_info = false;
        EntryKind kind;
        switch (raw.type) {
            case DT_DIR: kind = EntryKind::Folder; break;
            case DT_REG: kind = EntryKind::Regular; break;
            case DT_UNKNOWN:
                if (sys_.lstat_at(dfd, raw.name.c_str(), &st) != 0) {
                    ++unreadable_;
                    return true;
                }
                have_info = true;
                kind = kind_from_mode(st.st_mode);
                break;
            default: kind = EntryKind::Other; break;
        }
        const std::string name = name_text(raw.name.c_str());
        if (kind == EntryKind::Folder) {
            if (ignored_by_name(name, excluded_) || holds_pyvenv_cfg_at(dfd, raw.name)) return true;
            if (options_.folder) options_.folder(dir_path / raw.name);
            int child = sys_.open_dir_at(dfd, raw.name.c_str(), O_NOFOLLOW);
            if (child < 0) {
                ++unreadable_;
                return true;
            }
            return walk(child, dir_path / raw.name);
        }
        if (!name.empty() && name[0] == '.') return true;
        if (kind == EntryKind::Regular && options_.own_temporary && is_note_temporary_name(raw.name)) {
            options_.own_temporary(dir_path / raw.name);
            return true;
        }
        if (kind != EntryKind::Regular || !is_markdown_name(raw.name)) return true;
        if (options_.note_info && !have_info) {
            if (sys_.lstat_at(dfd, raw.name.c_str(), &st) != 0) {
                ++unreadable_;
                return true;
            }
            have_info = true;
            // Replaced by something else since it was listed.
            if (!S_ISREG(st.st_mode)) return true;
        }
        return visit_(dir_path / raw.name, have_info ? &st : nullptr);
    }

    std::vector<std::string_view> excluded_;
    const WalkOptions& options_;
    const WalkSystem& sys_;
    const NoteFileVisitor& visit_;
    uint64_t unreadable_ = 0;
};

// One folder's part of the fingerprint's folder sum: summed, the same folders give the same
// value in any listing order.
uint64_t folder_fingerprint(const fs::path& folder) { return std::hash<std::string>{}(folder.native()) | 1; }

// The parent folder part of a rel_path ("" for a note in the root).
std::string_view parent_of(std::string_view rel_path) {
    size_t slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : rel_path.substr(0, slash);
}

uint64_t assign_counts(FolderNode& node, const std::unordered_map<std::string_view, uint64_t>& direct) {
    auto it = direct.find(node.rel_path);
    node.direct_notes = it == direct.end() ? 0 : it->second;
    uint64_t total = node.direct_notes;
    for (FolderNode& child : node.children) total += assign_counts(child, direct);
    node.total_notes = total;
    return total;
}

}  // namespace

const WalkSystem& real_walk_system() {
    static const WalkSystem sys{real_open_dir_at, real_lstat_at};
    return sys;
}

bool is_ignored_dir(std::string_view name, const fs::path& path, const std::vector<std::string>& excluded) {
    if (ignored_by_name(name, trimmed_excluded(excluded))) return true;
    std::error_code ec;
    fs::file_status st = fs::status(path / "pyvenv.cfg", ec);
    if (ec || !fs::exists(st)) return false;
    return !fs::is_directory(st);
}

bool is_markdown_path(const fs::path& path) {
    if (!path.has_filename()) return false;
    return is_markdown_name(path.filename().native());
}

FolderNode folder_node_from_path(const fs::path& path) {
    FolderNode node;
    fs::path file_name = path.filename();
    if (file_name.empty()) file_name = path.parent_path().filename();  // a trailing '/'
    node.name = file_name.empty() ? decode_utf8_lossy(path.native()).text : decode_utf8_lossy(file_name.native()).text;
    node.path = path;
    return node;
}

bool list_folder_entries(const fs::path& folder, std::vector<FolderEntry>& out, bool folders_only) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<RawEntry> raw;
    (void)read_names(dir, raw);  // what could be read is shown
    const int dfd = ::dirfd(dir);
    out.reserve(out.size() + raw.size());
    for (const RawEntry& r : raw) {
        if (folders_only && r.type != DT_DIR && r.type != DT_UNKNOWN) continue;
        FolderEntry e;
        e.name = name_text(r.name.c_str());
        e.path = folder / r.name;
        if (r.type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dfd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                e.readable = false;
            } else {
                e.is_folder = S_ISDIR(st.st_mode);
            }
        } else {
            e.is_folder = r.type == DT_DIR;
        }
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return true;
}

std::vector<FolderEntry> subfolder_entries(std::vector<FolderEntry> entries, const std::vector<std::string>& excluded) {
    std::vector<FolderEntry> out;
    for (FolderEntry& e : entries) {
        if (!e.readable || !e.is_folder) continue;
        if (is_ignored_dir(e.name, e.path, excluded)) continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<FolderEntry> list_subfolders(const fs::path& folder, const std::vector<std::string>& excluded) {
    // Only entries that can be folders are turned into records (a folder may hold thousands
    // of notes).
    std::vector<FolderEntry> entries;
    if (!list_folder_entries(folder, entries, /*folders_only=*/true)) return {};
    return subfolder_entries(std::move(entries), excluded);
}

bool cmp_folded_name(const FolderEntry& a, const FolderEntry& b) { return to_lower(a.name) < to_lower(b.name); }

void read_folder_node(const fs::path& root, const fs::path& folder, FolderNode& node,
                      const std::vector<std::string>& excluded) {
    std::vector<FolderEntry> subs = list_subfolders(folder, excluded);
    // Sort on precomputed keys; equal keys keep the listing order.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(subs.size());
    for (size_t i = 0; i < subs.size(); ++i) keys.emplace_back(to_lower(subs[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    node.children.reserve(node.children.size() + subs.size());
    for (const auto& k : keys) {
        FolderEntry& e = subs[k.second];
        FolderNode child;
        child.name = e.name;
        child.path = e.path;
        child.rel_path = workspace_relative_path(root, e.path);
        read_folder_node(root, e.path, child, excluded);
        node.children.push_back(std::move(child));
    }
}

uint64_t subtree_for_folder(FolderNode& node, const std::vector<Note>& notes) {
    std::unordered_map<std::string_view, uint64_t> direct;
    for (const Note& n : notes) ++direct[parent_of(n.rel_path)];
    return assign_counts(node, direct);
}

void count_note_in_folders(FolderNode& root, std::string_view rel_path, int delta) {
    const std::string_view folder = parent_of(rel_path);
    // The chain of folders from the root down to the note's folder; none when the tree does
    // not show that folder.
    std::vector<FolderNode*> chain{&root};
    while (chain.back()->rel_path != folder) {
        FolderNode* next = nullptr;
        for (FolderNode& child : chain.back()->children) {
            const std::string_view c = child.rel_path;
            if (folder == c || (folder.starts_with(c) && folder.size() > c.size() && folder[c.size()] == '/')) {
                next = &child;
                break;
            }
        }
        if (!next) return;
        chain.push_back(next);
    }
    const auto add = [delta](uint64_t& count) {
        if (delta < 0 && count == 0) return;
        count += static_cast<uint64_t>(static_cast<int64_t>(delta));
    };
    add(chain.back()->direct_notes);
    for (FolderNode* node : chain) add(node->total_notes);
}

bool note_order_before(const Note& a, const Note& b) {
    if (a.meta.pinned != b.meta.pinned) return a.meta.pinned;
    if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
    if (a.modified && b.modified) {
        // Newest first, by the moment itself (local clock readings repeat when the clocks go back).
        if (a.modified->unix_seconds != b.modified->unix_seconds)
            return a.modified->unix_seconds > b.modified->unix_seconds;
        if (a.modified->nanoseconds != b.modified->nanoseconds)
            return a.modified->nanoseconds > b.modified->nanoseconds;
    }
    return a.path_lower < b.path_lower;
}

namespace {

// The note order of `count` notes, reached through `note_at(i)`: the positions in sorted order.
// The keys are copied next to each other, so comparing reaches into a note only when two notes
// tie on pin and time and their paths decide.
template <class NoteAt>
std::vector<uint32_t> note_order(size_t count, NoteAt&& note_at) {
    struct Key {
        int64_t seconds;
        uint32_t nanos;
        uint32_t index;
        bool pinned;
        bool has_time;
    };
    std::vector<Key> keys(count);
    for (size_t i = 0; i < count; ++i) {
        const Note& n = note_at(i);
        keys[i] = Key{n.modified ? n.modified->unix_seconds : 0, n.modified ? n.modified->nanoseconds : 0,
                      static_cast<uint32_t>(i), n.meta.pinned, n.modified.has_value()};
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.pinned != b.pinned) return a.pinned;
        if (a.has_time != b.has_time) return a.has_time;
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        if (a.nanos != b.nanos) return a.nanos > b.nanos;
        return note_at(a.index).path_lower < note_at(b.index).path_lower;
    });
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = keys[i].index;
    return order;
}

}  // namespace

void sort_note_entries(std::vector<Note>& notes) {
    // Sort positions and move each note once: notes are large records.
    const std::vector<uint32_t> order = note_order(notes.size(), [&](size_t i) -> const Note& { return notes[i]; });
    bool moved = false;
    for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != i;
    if (!moved) return;
    std::vector<Note> sorted;
    sorted.reserve(notes.size());
    for (uint32_t i : order) sorted.push_back(std::move(notes[i]));
    notes = std::move(sorted);
}

void sort_note_entries_small(std::vector<Note>& notes) {
    for (size_t i = 1; i < notes.size(); ++i) {
        size_t j = i;
        while (j > 0 && note_order_before(notes[j], notes[j - 1])) {
            std::swap(notes[j], notes[j - 1]);
            --j;
        }
    }
}

size_t move_note_to_its_place(std::vector<Note>& notes, size_t i) {
    if (i >= notes.size()) return i;
    // Whether notes[j] stays before notes[i]; a tie keeps the list order, as the stable sort does.
    // The others are in order, so this holds for a first part of those before i and of those after.
    auto before = [&](size_t j) {
        if (note_order_before(notes[j], notes[i])) return true;
        if (note_order_before(notes[i], notes[j])) return false;
        return j < i;
    };
    auto first_not_before = [&](size_t lo, size_t hi) {
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(mid)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    const auto at = [&](size_t k) { return notes.begin() + static_cast<std::ptrdiff_t>(k); };
    if (const size_t to = first_not_before(0, i); to < i) {
        std::rotate(at(to), at(i), at(i + 1));
        return to;
    }
    const size_t to = first_not_before(i + 1, notes.size());
    std::rotate(at(i), at(i + 1), at(to));
    return to - 1;
}

uint64_t walk_note_files(const fs::path& root, const std::vector<std::string>& excluded, const WalkOptions& options,
                         const NoteFileVisitor& visit) {
    Walker walker(excluded, options, visit);
    const WalkSystem& sys = options.system ? *options.system : real_walk_system();
    int fd = sys.open_dir_at(AT_FDCWD, root.c_str(), 0);  // the root may be a link to a folder
    if (fd < 0) {
        walker.add_unreadable();
        return walker.unreadable();
    }
    walker.walk(fd, root);
    return walker.unreadable();
}

bool scan_would_read(const fs::path& root, const std::vector<std::string>& excluded, const fs::path& path) {
    if (!path_is_below(root, path)) return false;
    std::vector<std::string> parts;
    for (const fs::path& part : path.lexically_relative(root)) {
        const std::string& raw = part.native();
        if (raw.empty()) continue;
        if (raw == "." || raw == "..") return false;
        parts.push_back(raw);
    }
    if (parts.empty()) return false;
    const std::vector<std::string_view> names = trimmed_excluded(excluded);
    int fd = real_open_dir_at(AT_FDCWD, root.c_str(), 0);  // the root may be a link to a folder
    if (fd < 0) return false;
    bool read = true;
    struct stat st;
    for (size_t i = 0; i + 1 < parts.size() && read; ++i) {
        const char* raw = parts[i].c_str();
        read = real_lstat_at(fd, raw, &st) == 0 && S_ISDIR(st.st_mode) &&
               !ignored_by_name(name_text(raw), names) && !holds_pyvenv_cfg_at(fd, parts[i]);
        if (!read) break;
        const int child = real_open_dir_at(fd, raw, O_NOFOLLOW);
        ::close(fd);
        fd = child;
        read = fd >= 0;
    }
    if (read) {
        const std::string& raw = parts.back();
        const std::string name = name_text(raw.c_str());
        read = real_lstat_at(fd, raw.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !name.starts_with('.') &&
               is_markdown_name(raw);
    }
    if (fd >= 0) ::close(fd);
    return read;
}

WorkspaceScan build_workspace_tree(const fs::path& root, const std::vector<std::string>& excluded) {
    return build_workspace_tree(root, excluded, ScanOptions{});
}

namespace {

constexpr size_t MAX_SCAN_THREADS = 4;
// The walk hands files over to the readers this many at a time, and a reader takes up to
// READ_BATCH of them at once: one lock and one wake-up per batch rather than per file.
constexpr size_t HAND_OVER_BATCH = 32;
constexpr size_t READ_BATCH = 8;
// Room kept in the note list made by a scan for notes the program adds to it later: a new note
// then moves the notes after its place, where a full list would be copied whole to new memory
// (for ten thousand notes, megabytes of fresh pages touched in the frame that made the note).
constexpr size_t ROOM_FOR_ADDED_NOTES = 64;

// For the fingerprint: a note file that failed to read counts, with its write time, when its
// information can be read, as in the fingerprint's own walk.
void count_unread(const std::string& path, uint64_t& count, uint64_t& newest) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ++count;
    if (st.st_mtim.tv_sec >= 0) newest = std::max(newest, static_cast<uint64_t>(st.st_mtim.tv_sec));
}

// Reads the note files of a scan in walk order. The first files are read on the calling thread;
// after that, files are queued and read by helper threads (and by the calling thread once the
// walk is over), each result kept at its file's place, so the note list comes out in walk order
// exactly as a one-by-one read would give it. The note limit is applied to notes read
// successfully: when the files queued could reach it, the reader waits for them to find out.
class ScanReader {
public:
    ScanReader(const fs::path& root, const ScanOptions& options) : root_(root), options_(options) {
        const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
        threads_ = options.max_threads == 0 ? std::min(cores, MAX_SCAN_THREADS) : options.max_threads;
    }
    ScanReader(const ScanReader&) = delete;
    ScanReader& operator=(const ScanReader&) = delete;
    ~ScanReader() { stop_helpers(); }

    // One note file in walk order. False when the note list is full: the walk must end.
    bool add(const fs::path& path) {
        if (!parallel_ && (threads_ <= 1 || sequential_.size() + failed_ < options_.sequential_notes)) {
            if (sequential_.size() >= options_.max_notes) return false;
            Result<Note> note = read_note(root_, path, options_.lowering);
            if (note.ok()) {
                sequential_.push_back(std::move(note).value());
            } else {
                ++failed_;
                if (options_.fingerprint) count_unread(path.native(), unread_count_, unread_newest_);
            }
            return true;
        }
        if (!parallel_) start_helpers();
        if (sequential_.size() + queued_ + pending_.size() >= options_.max_notes) {
            // The files queued may fill the list: wait for them to know.
            hand_over();
            std::unique_lock lock(mutex_);
            drain(lock);
            if (sequential_.size() + read_ok_ >= options_.max_notes) return false;
        }
        pending_.push_back(path.native());
        if (pending_.size() >= HAND_OVER_BATCH) hand_over();
        return true;
    }

    // Waits for every queued file and hands over the notes, sorted into the note order, and the
    // number of files that could not be read. Each note is moved once, straight to its place.
    void finish(std::vector<Note>& notes, uint64_t& unreadable) {
        if (parallel_) {
            hand_over();
            std::unique_lock lock(mutex_);
            drain(lock);
            lock.unlock();
            stop_helpers();
        }
        // The notes read, in walk order: first those read one by one, then the queued ones.
        std::vector<Note*> found;
        found.reserve(sequential_.size() + read_ok_);
        for (Note& note : sequential_) found.push_back(&note);
        for (std::optional<Note>& note : results_) {
            if (note) {
                found.push_back(&*note);
            } else {
                ++failed_;
            }
        }
        const std::vector<uint32_t> order =
            note_order(found.size(), [&](size_t i) -> const Note& { return *found[i]; });
        notes.clear();
        notes.reserve(found.size() + ROOM_FOR_ADDED_NOTES);
        for (size_t k = 0; k < order.size(); ++k) {
            // The notes lie all over the heap and are taken in an order of their own: ask for
            // the records a few places ahead while this one moves.
            if (k + 6 < order.size()) {
                const char* ahead = reinterpret_cast<const char*>(found[order[k + 6]]);
                for (size_t line = 0; line < sizeof(Note); line += 64) __builtin_prefetch(ahead + line);
            }
            notes.push_back(std::move(*found[order[k]]));
        }
        unreadable = failed_;
    }

    // With ScanOptions::fingerprint, after finish: the note files that failed to read but
    // whose information could be read, and the newest write time among them.
    uint64_t unread_count() const { return unread_count_; }
    uint64_t unread_newest() const { return unread_newest_; }

private:
    void start_helpers() {
        parallel_ = true;
        helpers_.reserve(threads_ - 1);
        try {
            for (size_t i = 1; i < threads_; ++i) helpers_.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the calling thread reads what the others do not.
        }
    }

    void stop_helpers() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        work_ready_.notify_all();
        helpers_.clear();  // joins
    }

    // Queues the files the walk found since the last hand-over (on the walking thread).
    void hand_over() {
        if (pending_.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (std::string& path : pending_) paths_.push_back(std::move(path));
            results_.resize(paths_.size());
        }
        queued_ += pending_.size();
        pending_.clear();
        work_ready_.notify_all();
    }

    // Reads the next few queued files; called with the lock held and files left, returns with
    // it held.
    void read_some(std::unique_lock<std::mutex>& lock) {
        const size_t first = next_;
        const size_t end = std::min(paths_.size(), first + READ_BATCH);
        next_ = end;
        // Deque elements stay put while more are queued, and nobody else touches these.
        std::array<std::string*, READ_BATCH> paths{};
        std::array<std::optional<Note>*, READ_BATCH> results{};
        for (size_t i = first; i < end; ++i) {
            paths[i - first] = &paths_[i];
            results[i - first] = &results_[i];
        }
        lock.unlock();
        size_t ok = 0;
        uint64_t unread_count = 0, unread_newest = 0;
        for (size_t k = 0; k < end - first; ++k) {
            const fs::path path(std::move(*paths[k]));
            Result<Note> note = read_note(root_, path, options_.lowering);
            if (note.ok()) {
                *results[k] = std::move(note).value();
                ++ok;
            } else if (options_.fingerprint) {
                count_unread(path.native(), unread_count, unread_newest);
            }
        }
        lock.lock();
        read_ok_ += ok;
        unread_count_ += unread_count;
        unread_newest_ = std::max(unread_newest_, unread_newest);
        read_done_ += end - first;
        if (read_done_ == paths_.size()) all_read_.notify_all();
    }

    // Reads along with the helpers until every queued file is done.
    void drain(std::unique_lock<std::mutex>& lock) {
        while (next_ < paths_.size()) read_some(lock);
        all_read_.wait(lock, [&] { return read_done_ == paths_.size(); });
    }

    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return closed_ || next_ < paths_.size(); });
            if (next_ < paths_.size()) {
                read_some(lock);
            } else {
                return;  // closed and nothing left
            }
        }
    }

    const fs::path& root_;
    const ScanOptions& options_;
    size_t threads_ = 1;
    bool parallel_ = false;         // files are queued now (helpers may or may not run)
    std::vector<Note> sequential_;  // the notes read before the helpers started
    uint64_t failed_ = 0;
    uint64_t unread_count_ = 0;   // guarded by mutex_ once the helpers run
    uint64_t unread_newest_ = 0;  // likewise
    std::vector<std::string> pending_;  // found by the walk, not handed over yet
    size_t queued_ = 0;                 // files handed over (the walking thread's count)
    std::vector<std::jthread> helpers_;
    std::mutex mutex_;
    std::condition_variable work_ready_, all_read_;
    // Guarded by mutex_:
    std::deque<std::string> paths_;  // emptied by the reader that takes each
    std::deque<std::optional<Note>> results_;
    size_t next_ = 0;       // the next queued file nobody reads yet
    size_t read_done_ = 0;  // queued files read (or failed)
    size_t read_ok_ = 0;    // queued files read successfully
    bool closed_ = false;
};

}  // namespace

WorkspaceScan build_workspace_tree(const fs::path& root, const std::vector<std::string>& excluded,
                                   const ScanOptions& options) {
    WorkspaceScan scan;
    scan.root = folder_node_from_path(root);
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Nothing to walk; the fingerprint's walk finds nothing either.
        if (options.fingerprint && !options.stop.stop_requested()) scan.fingerprint = WorkspaceFingerprint{};
        return scan;
    }

    WalkOptions walk_options;
    walk_options.system = options.system;
    walk_options.own_temporary = options.own_temporary;
    uint64_t folders = 0;
    if (options.fingerprint) walk_options.folder = [&](const fs::path& folder) { folders += folder_fingerprint(folder); };
    uint64_t unreadable_notes = 0;
    {
        ScanReader reader(root, options);
        const uint64_t walk_errors =
            walk_note_files(root, excluded, walk_options, [&](const fs::path& path, const struct stat*) {
                if (options.stop.stop_requested()) return false;
                if (reader.add(path)) return true;
                scan.truncated = true;
                return false;
            });
        reader.finish(scan.notes, unreadable_notes);
        scan.unreadable = walk_errors + unreadable_notes;
        // The fingerprint from the walk and the reads: every note file the walk found counts,
        // those read with the time their reading saw, those that failed when their information
        // could be read. Past the note limit the fingerprint's own walk ends part way, at a place
        // this walk does not know: no fingerprint then.
        const uint64_t count = scan.notes.size() + reader.unread_count();
        if (options.fingerprint && !scan.truncated && count <= options.max_notes && !options.stop.stop_requested()) {
            uint64_t newest = reader.unread_newest();
            for (const Note& note : scan.notes)
                if (note.modified && note.modified->unix_seconds >= 0)
                    newest = std::max(newest, static_cast<uint64_t>(note.modified->unix_seconds));
            scan.fingerprint = WorkspaceFingerprint{count, newest, folders};
        }
    }

    if (options.stop.stop_requested()) return scan;
    // The reader hands the notes over in the note order.
    read_folder_node(root, root, scan.root, excluded);
    subtree_for_folder(scan.root, scan.notes);
    return scan;
}

WorkspaceFingerprint workspace_fingerprint(const fs::path& root, const std::vector<std::string>& excluded) {
    return workspace_fingerprint(root, excluded, ScanOptions{});
}

WorkspaceFingerprint workspace_fingerprint(const fs::path& root, const std::vector<std::string>& excluded,
                                           const ScanOptions& options) {
    WorkspaceFingerprint fp;
    WalkOptions walk_options;
    walk_options.note_info = true;
    walk_options.system = options.system;
    walk_options.folder = [&](const fs::path& folder) { fp.folders += folder_fingerprint(folder); };
    (void)walk_note_files(root, excluded, walk_options, [&](const fs::path&, const struct stat* info) {
        if (options.stop.stop_requested()) return false;
        if (info && info->st_mtim.tv_sec >= 0) {
            fp.newest = std::max(fp.newest, static_cast<uint64_t>(info->st_mtim.tv_sec));
        }
        if (fp.count >= options.max_notes) {
            fp.count = options.max_notes + 1;
            return false;
        }
        ++fp.count;
        return true;
    });
    return fp;
}
