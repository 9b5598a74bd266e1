#include "storage/notes.hpp"
#include "storage/workspace_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/ascii.hpp"
#include "text/line_ends.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

const std::string_view NOTE_TRUNCATED_NOTICE =
    "\n\n> ⚠ ファイルが大きいため Pebblenotes では途中まで読み込んでいます。\n";

namespace {

// Longest file name the file system takes, in bytes.
constexpr size_t NAME_MAX_BYTES = 255;
// Numbered names "-2" ... "-9999" are tried before the process-id fallback.
constexpr int LAST_NUMBERED_NAME = 9999;

std::string lossy_text(const std::string& bytes) { return decode_utf8_lossy(bytes).text; }

std::string io_error(const fs::path& path, int err) { return path.string() + ": " + errno_text(err); }

// Whether anything (a file, folder or link, even a dangling one) is at `path`.
bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes through a temporary of the platform's unique pattern. A temporary of the older
// pattern "{name}.tmp{pid}" left under this process's id is removed first (its writer, an
// earlier run with the same id, is gone).
Status write_atomically(const fs::path& target, std::string_view bytes, bool no_replace) {
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Error{io_error(target.parent_path(), ec.value())};
    }
    const std::string old_temp = target.filename().string() + (target.has_extension() ? "" : ".md") + ".tmp" +
                                 std::to_string(static_cast<long long>(::getpid()));
    ::unlink((target.parent_path() / old_temp).c_str());
    AtomicWriteOptions options;
    options.no_replace = no_replace;
    return write_file_atomically_at(target, bytes, options);
}

fs::path numbered_note_path(const fs::path& folder, const std::string& name, long long number) {
    if (number <= 1) return folder / (name + ".md");
    return folder / (name + "-" + std::to_string(number) + ".md");
}

// Path components used to compare and join paths: root, empty and "." components dropped.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p) {
        if (c.empty() || c == "." || c == p.root_name() || c == p.root_directory()) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

// --- times -----------------------------------------------------------------------------------

LocalDateTime local_date_time_at(std::time_t t, uint32_t nanoseconds) {
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime out;
    out.unix_seconds = static_cast<int64_t>(t);
    out.nanoseconds = nanoseconds;
    out.utc_offset_seconds = static_cast<int32_t>(tm.tm_gmtoff);
    return out;
}

LocalDateTime local_date_time_now() { return local_date_time_at(wall_now()); }

std::string local_now() { return format_local_now(NOTE_STAMP_FORMAT); }

// --- titles -------------------------------------------------------------------------------------

std::optional<std::string> title_from_first_heading(std::string_view body) {
    // Only the first 40 lines are looked at: a long note is not split whole.
    size_t pos = 0;
    for (size_t i = 0; i < 40 && pos < body.size(); ++i) {
        const size_t nl = body.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? body.size() : nl;
        std::string_view line = trim_white_space(body.substr(pos, end - pos));
        pos = nl == std::string_view::npos ? body.size() : nl + 1;
        if (line.size() < 2) continue;
        if (line.starts_with("# ")) {
            std::string_view title = trim_white_space(line.substr(2));
            if (!title.empty()) return std::string(title);
        } else if (line.starts_with("##")) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string title_from_file_name(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::string(lookup_translation(current_language(), "無題", "Untitled"));
    return lossy_text(name.stem().string());
}

std::string note_title(const NoteMeta& meta, std::string_view body, const fs::path& path) {
    if (meta.title) return *meta.title;
    if (auto heading = title_from_first_heading(body)) return std::move(*heading);
    return title_from_file_name(path);
}

uint64_t new_note_text_id() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void keep_text_ids(std::span<Note> fresh, std::span<const Note> old) {
    // Both lists are in the note order, and a change moves only a few notes in it: the old note
    // at the same place, shifted as far as the last one found was, is tried first. The map of
    // the old paths is made only when that guess misses.
    std::unordered_map<std::string_view, size_t> by_path;
    ptrdiff_t shift = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        Note& note = fresh[i];
        const std::string& path = note.path.native();
        const ptrdiff_t guess = static_cast<ptrdiff_t>(i) + shift;
        const Note* before = nullptr;
        if (guess >= 0 && guess < static_cast<ptrdiff_t>(old.size()) && old[guess].path.native() == path) {
            before = &old[guess];
        } else {
            if (by_path.empty()) {
                by_path.reserve(old.size());
                for (size_t j = 0; j < old.size(); ++j) by_path.emplace(old[j].path.native(), j);
            }
            auto it = by_path.find(path);
            if (it == by_path.end()) continue;
            before = &old[it->second];
            shift = static_cast<ptrdiff_t>(it->second) - static_cast<ptrdiff_t>(i);
        }
        if (before->text_id == 0 || before->body_lower_pending) continue;
        if (note.body_lower_pending) {
            // A body read for later lowering takes the old lowered text when the body is the same.
            if (before->body == note.body) {
                note.body_lower = before->body_lower;
                note.text_id = before->text_id;
                note.body_lower_pending = false;
            }
        } else if (before->body_lower.size() == note.body_lower.size() && before->body_lower == note.body_lower) {
            note.text_id = before->text_id;
        }
    }
}

void update_note_lowercase(Note& note) {
    note.title_lower = to_lower(note.title);
    note.body_lower = to_lower(note.body);
    note.text_id = new_note_text_id();
    note.body_lower_pending = false;
    note.path_lower = to_lower(note.rel_path);
}

void lower_pending_body(Note& note) {
    if (!note.body_lower_pending) return;
    note.body_lower = to_lower(note.body);
    note.text_id = new_note_text_id();
    note.body_lower_pending = false;
}

bool lower_pending_bodies(std::span<Note> notes, size_t max_bytes, size_t threads) {
    // The pending notes of this step, in list order.
    std::vector<Note*> step;
    size_t bytes = 0;
    size_t i = 0;
    for (; i < notes.size(); ++i) {
        if (!notes[i].body_lower_pending) continue;
        if (max_bytes != 0 && !step.empty() && bytes >= max_bytes) break;
        step.push_back(&notes[i]);
        bytes += notes[i].body.size();
    }
    // Each thread takes the notes that begin in its share of the bytes.
    threads = std::clamp<size_t>(threads, 1, std::max<size_t>(1, step.size()));
    const auto lower_run = [&](size_t t) {
        size_t at = 0;
        for (Note* note : step) {
            const size_t owner = bytes == 0 ? 0 : std::min(threads - 1, at * threads / bytes);
            if (owner == t) lower_pending_body(*note);
            at += note->body.size();
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (size_t t = 1; t < threads; ++t) helpers.emplace_back(lower_run, t);
        } catch (const std::system_error&) {
        }
        lower_run(0);
        // A run whose thread could not be started is lowered here.
        for (size_t t = helpers.size() + 1; t < threads; ++t) lower_run(t);
    }  // the helpers are joined here
    for (; i < notes.size(); ++i)
        if (notes[i].body_lower_pending) return false;
    return true;
}

// --- reading and saving ---------------------------------------------------------------------

Result<Note> read_note(const fs::path& root, const fs::path& path, BodyLowering lowering) {
    Result<FileBytes> bytes = read_file_bytes(path, NOTE_READ_LIMIT);
    if (!bytes) return Error{bytes.error()};
    uint64_t file_size = bytes->file_size;
    int64_t mtime_seconds = bytes->mtime_seconds;
    uint32_t mtime_nanoseconds = bytes->mtime_nanoseconds;
    if (!bytes->has_info) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return Error{io_error(path, errno)};
        file_size = static_cast<uint64_t>(st.st_size);
        mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    }

    // What the file held, to tell a later change of the same size and time.
    const uint64_t read_hash = note_bytes_hash(bytes->bytes);
    const bool shortened = bytes->truncated || file_size > NOTE_READ_LIMIT;
    // Valid text (nearly every note) is kept as read; only text with invalid bytes is copied
    // with the replacements.
    bool replaced = false;
    std::string text;
    if (is_valid_utf8(bytes->bytes)) {
        text = std::move(bytes->bytes);
    } else {
        DecodedText decoded = decode_utf8_lossy(bytes->bytes);
        text = std::move(decoded.text);
        replaced = decoded.replaced;
    }
    bytes->bytes = std::string();
    if (shortened) text += NOTE_TRUNCATED_NOTICE;
    Note note;
    const size_t bom = std::string_view(text).starts_with(UTF8_BYTE_ORDER_MARK) ? UTF8_BYTE_ORDER_MARK.size() : 0;
    const size_t body_start = bom + read_front_matter(std::string_view(text).substr(bom), note.meta);
    note.meta.byte_order_mark = bom > 0;
    // The body is the end of the text: keep the text's own buffer rather than copying it.
    text.erase(0, body_start);
    note.body = std::move(text);
    note.path = path;
    note.title = note_title(note.meta, note.body, path);
    note.rel_path = note_display_path(root, path);
    if (lowering == BodyLowering::Now) {
        update_note_lowercase(note);
    } else {
        note.title_lower = to_lower(note.title);
        note.path_lower = to_lower(note.rel_path);
        note.body_lower_pending = true;
    }
    note.size = file_size;
    note.modified = local_date_time_at(static_cast<std::time_t>(mtime_seconds), mtime_nanoseconds);
    note.read_lossy = shortened || replaced;
    note.file_identity = FileIdentity{bytes->device, bytes->inode};
    note.read_through_link = bytes->through_link;
    note.file_hash = read_hash;
    return note;
}

Status ensure_note_writable(const Note& note) {
    if (!note.read_lossy) return {};
    return Error{std::string(
        tr_plain("このノートは読み込み時に途中で切り詰められたか、不正なバイトが置き換えられたため、保存しません。ファイルは元のまま残ります。",
           "This note was shortened or had invalid bytes replaced when it was read, so it is not saved; the file "
           "stays as it is."))};
}

std::string read_only_note_message() {
    return std::string(tr_plain("このノートは読み取り専用のため保存しません", "This note is read-only; it is not saved"));
}

namespace {

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Read-only by its mode bits (which also tell a user whom the system would let write, such as
// root, that the file is not to be changed) or by the system's access check.
bool user_may_write(const fs::path& path, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool same_moment(const struct stat& st, const std::optional<LocalDateTime>& t) {
    return t && t->unix_seconds == static_cast<int64_t>(st.st_mtim.tv_sec) &&
           t->nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec);
}

// The link at the note's path leads to the file the note was read from.
bool link_leads_to_read_file(const Note& note, struct stat* target) {
    return note.read_through_link && note.file_identity && ::stat(note.path.c_str(), target) == 0 &&
           S_ISREG(target->st_mode) && identity_of(*target) == *note.file_identity;
}

// How a save may write the note's file: through the link at its path, or by replacing
// whatever entry is there (a file, a link, nothing). An error when it may not write at all.
Result<bool> save_through_link(const Note& note) {
    struct stat st;
    if (::lstat(note.path.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) return Error{io_error(note.path, err)};
        // The file is gone: it is written again, but never into a folder made anew.
        const fs::path dir = note.path.has_parent_path() ? note.path.parent_path() : fs::path(".");
        struct stat dir_st;
        if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
            return Error{tr_plain_fmt("このノートのフォルダー {folder} はもうありません。フォルダーを作り直さず、何も書き込んでいません",
                                "The note's folder {folder} no longer exists; it was not created again and nothing was written",
                                {{"folder", isolated_path(lossy_text(dir.string()))}})};
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (!link_leads_to_read_file(note, &target)) return false;  // the link itself is replaced
        if (!user_may_write(note.path, target)) return Error{read_only_note_message()};
        return true;
    }
    if (!S_ISREG(st.st_mode)) return Error{note.path.string() + ": not a regular file"};
    if (!user_may_write(note.path, st)) return Error{read_only_note_message()};
    return false;
}

// Calls `keep` with free names "{base}", "{stem} (2){ext}"... in `folder` until it does not
// fail with EEXIST; returns the name used.
Result<std::string> keep_under_free_name(const fs::path& folder, const std::string& base,
                                         const std::function<int(const fs::path&)>& keep) {
    int err = EEXIST;
    for (int n = 1; n <= 9999 && err == EEXIST; ++n) {
        const std::string name = trash_numbered_name(base, n);
        err = keep(folder / name);
        if (err == 0) return name;
    }
    return Error{io_error(folder / base, err)};
}

}  // namespace

namespace {

// Where the body starts in a note's whole text: the body ends the text, followed by the line end
// the writer adds after a last line that has none, "\r\n" in a CR LF note, "\r" in a note of carriage
// returns alone, else "\n". None when
// the text does not end so (nothing may then be taken from it as the body).
std::optional<size_t> body_offset_in_written_text(std::string_view text, std::string_view body, const NoteMeta& meta) {
    const bool ended = body.empty() || body.back() == '\n' || (meta.cr_only && body.back() == '\r');
    const size_t added = ended ? 0 : meta.crlf ? 2 : 1;
    if (text.size() < body.size() + added) return std::nullopt;
    const size_t offset = text.size() - body.size() - added;
    if (text.compare(offset, body.size(), body) != 0) return std::nullopt;
    return offset;
}

// Puts a note's whole text on disk and returns the path it wrote (or the error).
using NoteTextWrite = std::function<Result<fs::path>(std::string_view text)>;

// Writes the note's text through `write` and, on success, takes it into the note (with the path
// written, whose file was written through its link when `through_link`); the body is lowered now,
// or left pending and the written text handed out in `written`.
Status write_note_text_by(Note& note, std::string_view body_in, SavedText* written, bool through_link,
                          const NoteTextWrite& write) {
    note.meta.updated = local_now();
    if (!note.meta.created && !note.meta.created_not_text) note.meta.created = local_now();
    // Into the buffer of `written` when there is one: its memory, kept from an earlier save, is
    // in use already, where a new buffer of a long note costs its first touch of every page.
    std::string own_text;
    std::string& text = written ? written->text : own_text;
    // A change the block cannot take is refused, and taken back: the note's own fields go back
    // to what its file holds.
    if (Status composed = write_front_matter_to(text, note.meta, body_in); !composed) return composed;
    const std::optional<size_t> body_offset = body_offset_in_written_text(text, body_in, note.meta);
    if (!body_offset)
        return Error{note.path.string() + ": the text to write does not end with the note's body; nothing was written"};
    Result<fs::path> path = write(text);
    if (!path) return Error{path.error()};
    note.path = *path;
    // The next save changes the block as it is in the file now.
    take_written_block(note.meta, text);

    // `body_in` may view the note's own body: the new body is taken from the written text,
    // into the body's own buffer.
    note.body.assign(text, *body_offset, body_in.size());
    note.title = note_title(note.meta, note.body, note.path);
    note.title_lower = to_lower(note.title);
    if (written) {
        note.body_lower.clear();
        note.text_id = 0;
        note.body_lower_pending = true;
    } else {
        note.body_lower = to_lower(note.body);
        note.text_id = new_note_text_id();
        note.body_lower_pending = false;
    }
    note.size = text.size();
    note.file_hash = note_bytes_hash(text);
    struct stat st;
    note.read_through_link = through_link;
    if (::stat(note.path.c_str(), &st) == 0) {
        note.file_identity = identity_of(st);
        // The file's own time, so the next save finds the file unchanged since this write.
        note.modified = local_date_time_at(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    } else {
        note.modified = local_date_time_now();
    }
    if (written) {
        written->body_offset = *body_offset;
        written->body_size = note.body.size();
    }
    return {};
}

// Writes the note's text over its file (see save_note).
Status write_note_text(Note& note, std::string_view body_in, SavedText* written,
                       const std::function<void()>& before_replace = {}) {
    if (Status writable = ensure_note_writable(note); !writable) return writable;
    Result<bool> through_link = save_through_link(note);
    if (!through_link) return Error{through_link.error()};
    return write_note_text_by(note, body_in, written, *through_link, [&](std::string_view text) -> Result<fs::path> {
        AtomicWriteOptions options;
        options.follow_links = *through_link;
        options.before_replace = before_replace;
        if (Status saved = write_file_atomically_at(note.path, text, options); !saved) return Error{saved.error()};
        return note.path.fs_path();
    });
}

}  // namespace

Status save_note(Note& note, std::string_view body) { return write_note_text(note, body, nullptr); }

fs::path trash_folder_for(const fs::path& workspace, const fs::path& note_path) {
    // The note's folder is compared as the system names it, its own name as it stands: a note
    // that is a link lies where the link is, not where it leads.
    std::error_code ec;
    fs::path root = fs::weakly_canonical(workspace, ec);
    if (ec) root = workspace;
    fs::path folder = fs::weakly_canonical(note_path.has_parent_path() ? note_path.parent_path() : fs::path("."), ec);
    if (ec) folder = note_path.parent_path();
    const bool inside = !workspace.empty() && path_is_below(root, folder / note_path.filename());
    return (inside ? workspace : note_path.parent_path()) / ".trash";
}

uint64_t note_bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

bool note_file_changed(const Note& note) {
    struct stat st;
    if (::stat(note.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return static_cast<uint64_t>(st.st_size) != note.size || !same_moment(st, note.modified);
}

namespace {

// A file a save found at the note's path (links followed), held open until the save ends: what
// another program writes into it before the new text replaces it is still read after the
// rename, when no path leads to the file any more.
struct LookedAtFile {
    int fd = -1;
    FileIdentity identity;
    mode_t mode = 0;
    uint64_t hash = 0;  // of the bytes it held when it was looked at
    fs::path path;      // where it was found: a version of it is kept under that file's name
};

class LookedAtFiles {
public:
    LookedAtFiles() = default;
    LookedAtFiles(const LookedAtFiles&) = delete;
    LookedAtFiles& operator=(const LookedAtFiles&) = delete;
    ~LookedAtFiles() {
        for (const LookedAtFile& f : files) ::close(f.fd);
    }
    bool holds(const FileIdentity& identity) const {
        return std::any_of(files.begin(), files.end(), [&](const LookedAtFile& f) { return f.identity == identity; });
    }
    std::vector<LookedAtFile> files;
};

// The whole of the open file `fd`, read from its start.
Result<std::string> read_whole_open_file(int fd, const fs::path& path) {
    std::string out;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{io_error(path, errno)};
        if (n == 0) return out;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

// Reads the regular file at `path` (links followed) whole, with its information in `info`; the
// file is held open in `looked` when given.
Result<std::string> look_at_file(const fs::path& path, LookedAtFiles* looked, struct stat* info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{io_error(path, errno)};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        return Error{regular ? io_error(path, err) : path.string() + ": not a regular file"};
    }
    Result<std::string> bytes = read_whole_open_file(fd, path);
    if (!bytes || !looked) {
        ::close(fd);
    } else {
        looked->files.push_back(LookedAtFile{fd, identity_of(st), st.st_mode, note_bytes_hash(*bytes), path});
    }
    if (info) *info = st;
    return bytes;
}

// Whether `disk` (the bytes of the note's file now, of information `st`) is what the program last
// read from the file or wrote to it.
bool holds_known_text(const Note& note, std::string_view disk, const struct stat& st) {
    if (note.file_hash) return disk.size() == note.size && note_bytes_hash(disk) == *note.file_hash;
    // A note not read from its file (made in memory): its size and time, or the file as the
    // writer would write what the note holds (the writer puts back a byte-order mark it was read
    // with).
    if (static_cast<uint64_t>(st.st_size) == note.size && same_moment(st, note.modified)) return true;
    std::string_view text = disk;
    if (!note.meta.byte_order_mark && text.starts_with(UTF8_BYTE_ORDER_MARK)) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    return text == write_front_matter(note.meta, note.body);
}

std::string kept_version_name(const fs::path& found_at) {
    return format_local_now("%Y%m%d-%H%M%S") + "_" + lossy_text(found_at.filename().string());
}

// Keeps `bytes`, a version of the file found at `found_at` of mode `mode`, in `trash_folder`
// under a free name made from that file's name (the name of the file that held it, even when
// the note has a new name since); returns the name.
Result<std::string> keep_version(const fs::path& found_at, const fs::path& trash_folder, std::string_view bytes,
                                 mode_t mode) {
    if (Status folder = make_real_folder_below(trash_folder.parent_path(), trash_folder); !folder)
        return Error{folder.error()};
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = mode & 0777;
    std::string last_error;
    Result<std::string> kept = keep_under_free_name(trash_folder, kept_version_name(found_at), [&](const fs::path& p) {
        Status written = write_file_atomically_at(p, bytes, options);
        if (written) return 0;
        last_error = written.error();
        return ::access(p.c_str(), F_OK) == 0 ? EEXIST : EIO;
    });
    if (!kept) return Error{last_error.empty() ? kept.error() : last_error};
    return kept;
}

// What keep_outside_change kept: the name in the trash folder (empty when nothing needed
// keeping), and whether it is the symbolic link that stood at the note's path, which the save
// then replaces with an ordinary file.
struct KeptVersion {
    std::string name;
    bool link = false;
};

// keep_outside_change, with the file looked at held open in `looked` when given.
Result<KeptVersion> keep_outside_change_looking(Note& note, const fs::path& trash_folder, LookedAtFiles* looked) {
    if (note.read_lossy) return KeptVersion{};  // it is not written over its file anyway
    struct stat st;
    if (::lstat(note.path.c_str(), &st) != 0) return KeptVersion{};
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (!link_leads_to_read_file(note, &target)) {
            // A link the save will replace: kept as a link to the same place, unread.
            std::error_code ec;
            fs::path to = fs::read_symlink(note.path, ec);
            if (ec) return Error{io_error(note.path, ec.value())};
            if (to.is_relative()) to = (note.path.parent_path() / to).lexically_normal();
            if (Status folder = make_real_folder_below(trash_folder.parent_path(), trash_folder); !folder)
                return Error{folder.error()};
            Result<std::string> kept = keep_under_free_name(trash_folder, kept_version_name(note.path), [&](const fs::path& p) {
                return ::symlink(to.c_str(), p.c_str()) == 0 ? 0 : errno;
            });
            if (!kept) return Error{kept.error()};
            return KeptVersion{std::move(*kept), true};
        }
    } else if (!S_ISREG(st.st_mode)) {
        return KeptVersion{};  // the save refuses it
    }
    struct stat info;
    Result<std::string> disk = look_at_file(note.path, looked, &info);
    if (!disk) return Error{disk.error()};
    if (holds_known_text(note, *disk, info)) return KeptVersion{};
    Result<std::string> kept = keep_version(note.path, trash_folder, *disk, info.st_mode);
    if (!kept) return Error{kept.error()};
    // The version on disk is now kept: a save that fails after this does not keep it again.
    note.size = disk->size();
    note.modified = local_date_time_at(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
    note.file_hash = note_bytes_hash(*disk);
    return KeptVersion{std::move(*kept), false};
}

}  // namespace

Result<std::string> keep_outside_change(Note& note, const fs::path& trash_folder) {
    Result<KeptVersion> kept = keep_outside_change_looking(note, trash_folder, nullptr);
    if (!kept) return Error{kept.error()};
    return std::move(kept->name);
}

namespace {

std::string outside_version_not_kept_message(const std::string& error) {
    return tr_plain_fmt("このノートはほかのアプリで変更されていましたが、ディスク上の版を退避できなかったため保存していません: {e}",
                  "This note was changed outside Pebblenotes and its version on disk couldn't be kept aside, so your edits weren't saved: {e}",
                  {{"e", error}});
}

// A save's failure to write, into `out`.
void take_write_failure(OpenNoteSave& out, const Status& saved) {
    out.change_taken_back = front_matter_refusal(saved.error());
    out.refused = out.change_taken_back || saved.error() == read_only_note_message();
    out.message = saved.error();
}

// After the new text is on disk: what the files looked at hold now, when it is a version not on
// record (another program wrote into them after the first look), is kept in `trash_folder` too.
void keep_versions_written_meanwhile(const fs::path& trash_folder, const LookedAtFiles& looked,
                                     std::vector<uint64_t>& on_record, OpenNoteSave& out) {
    for (const LookedAtFile& f : looked.files) {
        Result<std::string> now = read_whole_open_file(f.fd, f.path);
        if (!now) continue;
        const uint64_t hash = note_bytes_hash(*now);
        if (std::find(on_record.begin(), on_record.end(), hash) != on_record.end()) continue;
        Result<std::string> name = keep_version(f.path, trash_folder, *now, f.mode);
        if (!name) continue;
        out.kept_as = std::move(*name);
        on_record.push_back(hash);
    }
}

std::vector<uint64_t> hashes_looked_at(const LookedAtFiles& looked) {
    std::vector<uint64_t> out;
    for (const LookedAtFile& f : looked.files) out.push_back(f.hash);
    return out;
}

// A file another program put at `path` since the first look is held too (links followed when
// `through_link`).
void look_again(const fs::path& path, bool through_link, LookedAtFiles& looked) {
    if (looked.files.empty()) return;
    struct stat st;
    const int found = through_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (found != 0 || !S_ISREG(st.st_mode) || looked.holds(identity_of(st))) return;
    (void)look_at_file(path, &looked, nullptr);
}

// Whether the note may be written and how: through its link (true) or replacing what is at its
// path (false); none, with the reason in `out`, when it may not.
std::optional<bool> how_to_write(const Note& note, OpenNoteSave& out) {
    if (Status writable = ensure_note_writable(note); !writable) {
        out.message = writable.error();
        return std::nullopt;
    }
    Result<bool> through_link = save_through_link(note);
    if (!through_link) {
        take_write_failure(out, Status{Error{through_link.error()}});
        return std::nullopt;
    }
    return *through_link;
}

// The first look of a save at the note's file, held open in `looked`: a version another program
// wrote is kept in `trash_folder` (its name in `out`). False, with the refusal in `out`, when it
// could not be kept.
bool keep_outside_change_first(Note& note, const fs::path& trash_folder, LookedAtFiles& looked, OpenNoteSave& out) {
    Result<KeptVersion> kept = keep_outside_change_looking(note, trash_folder, &looked);
    if (!kept) {
        out.refused = true;
        out.message = outside_version_not_kept_message(kept.error());
        return false;
    }
    if (kept->link) out.kept_link_as = kept->name;
    out.kept_as = std::move(kept->name);
    return true;
}

}  // namespace

OpenNoteSave save_open_note(Note& note, std::string_view body, const fs::path& trash_folder, SavedText* written,
                            const std::function<void()>& before_replace) {
    OpenNoteSave out;
    // A save that is refused keeps nothing aside: it would keep the same version again at every try.
    const std::optional<bool> through_link = how_to_write(note, out);
    if (!through_link) return out;
    LookedAtFiles looked;
    if (!keep_outside_change_first(note, trash_folder, looked, out)) return out;
    // The versions on record: the one kept or found unchanged at the first look.
    std::vector<uint64_t> on_record = hashes_looked_at(looked);
    // The last look before the rename: a file another program put at the path since the first
    // look is held too. (One it puts there between this look and the rename is not seen.)
    const auto last_look = [&] {
        if (before_replace) before_replace();
        look_again(note.path, *through_link, looked);
    };
    Status saved = write_note_text(note, body, written, last_look);
    if (!saved) {
        take_write_failure(out, saved);
        return out;
    }
    out.saved = true;
    // What the replaced files hold now: a change made after the first look is kept as well.
    keep_versions_written_meanwhile(trash_folder, looked, on_record, out);
    return out;
}

RenamedNoteSave save_open_note_renamed(Note& note, std::string_view body, const fs::path& trash_folder,
                                       const std::function<fs::path(int)>& candidate, int count,
                                       const std::function<void()>& before_old_name_goes) {
    RenamedNoteSave out;
    const std::optional<bool> through_link = how_to_write(note, out);
    if (!through_link) return out;
    const fs::path old_path = note.path.fs_path();
    struct stat st;
    if (::lstat(old_path.c_str(), &st) != 0) {
        out.message = io_error(old_path, errno);
        return out;
    }
    if (*through_link) {
        // A link to the file the note was read from stays a link: that file gets the new text,
        // then the link takes the new name.
        static_cast<OpenNoteSave&>(out) = save_open_note(note, body, trash_folder);
        if (!out.saved) return out;
        Result<fs::path> moved = move_to_free_name(old_path, count, candidate);
        if (!moved) {
            out.old_name_error = moved.error();
            return out;
        }
        note.path = *moved;
        return out;
    }
    LookedAtFiles looked;
    if (!keep_outside_change_first(note, trash_folder, looked, out)) return out;
    std::vector<uint64_t> on_record = hashes_looked_at(looked);
    // The new text goes to a new file, never replacing one; the old file stays whole until then.
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0644;
    Status saved = write_note_text_by(note, body, nullptr, false, [&](std::string_view text) -> Result<fs::path> {
        std::string error = "no free name";
        for (int n = 1; n <= count; ++n) {
            const fs::path target = candidate(n);
            Status written = write_file_atomically_at(target, text, options);
            if (written) return target;
            error = written.error();
            if (!entry_exists(target)) break;  // failed for another reason than a taken name
        }
        return Error{error};
    });
    if (!saved) {
        take_write_failure(out, saved);
        return out;
    }
    out.saved = true;
    // Then the old name goes, with what is at it now looked at first.
    if (before_old_name_goes) before_old_name_goes();
    look_again(old_path, false, looked);
    if (const int err = remove_file_durably(old_path); err != 0 && err != ENOENT)
        out.old_name_error = io_error(old_path, err);
    keep_versions_written_meanwhile(trash_folder, looked, on_record, out);
    return out;
}

Result<fs::path> write_recovery_file(const Note& note, std::string_view body) {
    const fs::path folder = data_root() / "pebblenotes" / "recovered";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string name = note.path.has_filename() ? note.path.stem().string() : std::string();
    if (name.empty()) name = "note";
    const std::string base = name + "-" + format_local_now("%Y%m%d-%H%M%S");
    const std::string text = write_front_matter(note.meta, body);
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = 0600;
    std::string last_error = "no free name";
    for (int n = 1; n <= 9999; ++n) {
        const fs::path path = folder / (n == 1 ? base + ".md" : base + "-" + std::to_string(n) + ".md");
        if (entry_exists(path)) continue;
        Status written = write_file_atomically_at(path, text, options);
        if (written) return path;
        last_error = written.error();
        if (!entry_exists(path)) break;  // failed for another reason than the name
    }
    return Error{last_error};
}

Result<fs::path> write_new_note_file(const fs::path& folder, std::string_view title, std::string_view text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string name = file_name_from_title(title);
    auto try_write = [&](const fs::path& path) -> Status { return write_atomically(path, text, true); };
    for (long long i = 1; i <= LAST_NUMBERED_NAME; ++i) {
        fs::path path = numbered_note_path(folder, name, i);
        if (entry_exists(path)) continue;
        Status written = try_write(path);
        if (written) return path;
        // Someone took the name between the check and the rename: try the next one.
        if (!entry_exists(path)) return Error{written.error()};
    }
    fs::path path = numbered_note_path(folder, name, static_cast<long long>(::getpid()));
    Status written = try_write(path);
    if (!written) return Error{written.error()};
    return path;
}

Result<fs::path> create_note(const fs::path& folder, std::string_view title_in, std::optional<std::string_view> body) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string title(trim_white_space(title_in));
    if (title.empty()) title = lookup_translation(current_language(), "無題のノート", "Untitled note");

    NoteMeta meta;
    meta.title = title;
    meta.created = local_now();
    meta.updated = local_now();
    // A title too long for a block the program reads back is refused, never written unchecked.
    const std::string heading = "# " + title + "\n\n";
    std::string text;
    if (Status composed = write_front_matter_to(text, meta, body ? *body : std::string_view(heading)); !composed)
        return Error{composed.error()};
    return write_new_note_file(folder, title, text);
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_atomically(target, bytes, false);
}

// --- file names and paths -----------------------------------------------------------------------

fs::path unique_note_path(const fs::path& folder, std::string_view title) {
    std::string name = file_name_from_title(title);
    for (long long i = 1; i <= LAST_NUMBERED_NAME; ++i) {
        fs::path path = numbered_note_path(folder, name, i);
        if (!entry_exists(path)) return path;
    }
    return numbered_note_path(folder, name, static_cast<long long>(::getpid()));
}

std::string file_name_from_title(std::string_view title) {
    std::string cleaned;
    cleaned.reserve(title.size());
    for (size_t pos = 0; pos < title.size();) {
        char32_t c = utf8_next(title, pos);
        switch (c) {
            case 0: case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '|': case '\\':
                cleaned += '-';
                break;
            default:
                if (c < 0x21) cleaned += ' ';
                else append_utf8(cleaned, c);
        }
    }

    std::string_view name = trim_white_space(cleaned);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    name = trim_white_space(name);
    std::string out = name.empty() ? std::string(lookup_translation(current_language(), "無題", "Untitled"))
                                   : std::string(name);

    // Names Windows reserves for devices, also with an extension ("con.txt").
    std::string base = ascii_upper(trim_white_space_end(std::string_view(out).substr(0, out.find('.'))));
    bool reserved = base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
                    base == "CONOUT$";
    if (!reserved && (base.starts_with("COM") || base.starts_with("LPT"))) {
        std::string_view rest = std::string_view(base).substr(3);
        reserved = rest == "¹" || rest == "²" || rest == "³" || (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9');
    }
    if (reserved) out.insert(out.begin(), '_');

    out.resize(char_to_byte(out, FILE_NAME_MAX_CHARS));
    out.resize(utf8_floor_boundary(out, FILE_NAME_MAX_BYTES));
    return out;
}

namespace {

bool starts_with_parts(const std::vector<fs::path>& root_parts, const std::vector<fs::path>& parts) {
    return root_parts.size() <= parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin());
}

// The components from `start` on, without "..", joined with '/'.
std::string join_parts(const std::vector<fs::path>& parts, size_t start) {
    std::string out;
    for (size_t i = start; i < parts.size(); ++i) {
        if (parts[i] == "..") continue;
        if (!out.empty()) out += '/';
        out += lossy_text(parts[i].string());
    }
    return out;
}

}  // namespace

bool path_is_below(const fs::path& root, const fs::path& path) {
    return root.is_absolute() == path.is_absolute() && starts_with_parts(components(root), components(path));
}

namespace {

// Whether the '/'-separated names of `text` are all plain: none empty (no doubled or trailing
// '/'), none "." or "..".
bool plain_names(std::string_view text) {
    for (;;) {
        const size_t slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        text.remove_prefix(slash + 1);
    }
}

// The display path of a note found by walking the root: the root's text, '/', then plain names.
// The scan asks this for every note, so it is answered from the text alone (the same answer the
// comparison of components gives); nullopt for any other path.
std::optional<std::string> display_path_below(std::string_view root, std::string_view path) {
    if (root.size() < 2 || root.front() != '/' || !plain_names(root.substr(1))) return std::nullopt;
    if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/') return std::nullopt;
    const std::string_view rest = path.substr(root.size() + 1);
    if (!plain_names(rest)) return std::nullopt;
    if (is_valid_utf8(rest)) return std::string(rest);
    return decode_utf8_lossy(rest).text;
}

}  // namespace

std::string note_display_path(const fs::path& root, const fs::path& path) {
    if (std::optional<std::string> below = display_path_below(root.native(), path.native())) return std::move(*below);
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> parts = components(path);
    if (root.is_absolute() == path.is_absolute() && starts_with_parts(root_parts, parts))
        return join_parts(parts, root_parts.size());
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return lossy_text((ec ? path : abs).lexically_normal().string());
}

std::string workspace_relative_path(const fs::path& root, const fs::path& path) {
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> parts = components(path);
    // An absolute path outside the root keeps its components; only the root itself is dropped.
    return join_parts(parts, starts_with_parts(root_parts, parts) ? root_parts.size() : 0);
}

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return Error{io_error(target, ec.value())};
    fs::directory_iterator it(source, ec);
    if (ec) return Error{io_error(source, ec.value())};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        fs::path dest = target / entry.path().filename();
        fs::file_status link_status = entry.symlink_status(ec);
        if (ec) return Error{io_error(entry.path(), ec.value())};
        if (fs::is_directory(link_status)) {
            if (Status copied = copy_dir_recursive(entry.path(), dest); !copied) return copied;
        } else {
            fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing, ec);
            if (ec) return Error{io_error(entry.path(), ec.value())};
        }
    }
    if (ec) return Error{io_error(source, ec.value())};
    return {};
}
