#pragma once
// Note files: the in-memory note record and the file operations on notes (read, save, create,
// atomic write, file names from titles). The front-matter block at the top of a note file is read
// and written by storage/front_matter.hpp.
//
// Everything here runs synchronously on the calling thread and keeps no state.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/front_matter.hpp"
#include "text/result.hpp"

// A moment with the local UTC offset in force at that moment.
struct LocalDateTime {
    int64_t unix_seconds = 0;        // seconds since 1970-01-01 00:00 UTC
    uint32_t nanoseconds = 0;        // within the second
    int32_t utc_offset_seconds = 0;  // local time = UTC + this
    auto operator<=>(const LocalDateTime&) const = default;
};
LocalDateTime local_date_time_at(std::time_t t, uint32_t nanoseconds = 0);
// The current moment of the program's wall clock (see text/time.hpp).
LocalDateTime local_date_time_now();

// Which file a note's text came from: a save writes through a symbolic link only to this file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A note file's path held as its text alone. A std::filesystem::path also keeps a list of its
// components (a few hundred bytes for each of tens of thousands of listed notes); this one makes
// a path when asked for one, and reads and compares as a path does.
class NotePath {
public:
    NotePath() = default;
    NotePath(const std::filesystem::path& path) : text_(path.native()) {}
    NotePath(std::string text) : text_(std::move(text)) {}
    NotePath(const char* text) : text_(text) {}
    NotePath& operator=(const std::filesystem::path& path) {
        text_ = path.native();
        return *this;
    }
    NotePath& operator=(std::string text) {
        text_ = std::move(text);
        return *this;
    }
    NotePath& operator=(const char* text) {
        text_ = text;
        return *this;
    }
    operator std::filesystem::path() const { return std::filesystem::path(text_); }
    std::filesystem::path fs_path() const { return std::filesystem::path(text_); }

    const std::string& native() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    std::string string() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::filesystem::path filename() const { return fs_path().filename(); }
    std::filesystem::path stem() const { return fs_path().stem(); }
    std::filesystem::path extension() const { return fs_path().extension(); }
    std::filesystem::path parent_path() const { return fs_path().parent_path(); }
    std::filesystem::path lexically_normal() const { return fs_path().lexically_normal(); }
    bool has_filename() const { return fs_path().has_filename(); }
    bool has_parent_path() const { return fs_path().has_parent_path(); }

    // Equal as paths are (so "a//b" equals "a/b"); the same text answers at once.
    friend bool operator==(const NotePath& a, const NotePath& b) { return a.text_ == b.text_ || a.fs_path() == b.fs_path(); }
    friend bool operator==(const NotePath& a, const std::filesystem::path& b) { return a.text_ == b.native() || a.fs_path() == b; }
    friend bool operator==(const NotePath& a, const std::string& b) { return a == std::filesystem::path(b); }
    friend bool operator==(const NotePath& a, const char* b) { return a == std::filesystem::path(b); }
    template <typename Part>
    friend std::filesystem::path operator/(const NotePath& a, const Part& b) { return a.fs_path() / b; }
    friend std::ostream& operator<<(std::ostream& out, const NotePath& p) { return out << p.fs_path(); }

private:
    std::string text_;
};

// One note of the workspace.
struct Note {
    NotePath path;  // as given to read_note
    std::string rel_path;        // relative to the workspace root, '/'-separated
    std::string title;           // display title
    NoteMeta meta;
    std::string body;         // the Markdown text after the front matter
    std::string body_lower;   // body, lower-cased (full Unicode lower-casing)
    std::string title_lower;  // title, lower-cased
    std::string path_lower;   // rel_path, lower-cased
    // Names the content of body_lower for the search index: a number of its own each time
    // body_lower is made (copies of the note share it); 0 for a note never numbered, which the
    // index leaves to a plain search.
    uint64_t text_id = 0;
    // The body was read with its lowering left for later: body_lower is empty and text_id 0
    // until lower_pending_body. Start-up reads the workspace so, to show it sooner.
    bool body_lower_pending = false;
    std::optional<LocalDateTime> modified;  // the file's modification time when read or last written
    uint64_t size = 0;                      // file size in bytes (full size even when read shortened)
    // The text was cut at the read limit or had invalid bytes replaced by U+FFFD when it was
    // read. Such a text must never be written over its file: save_note refuses it, and every
    // other writer of a note's text checks ensure_note_writable first.
    bool read_lossy = false;
    // The file read or last written (links followed), and whether the note's path was a
    // symbolic link then.
    std::optional<FileIdentity> file_identity;
    bool read_through_link = false;
    // A hash of the bytes this program last read from the file or wrote to it (with `size` and
    // `modified`, which a save takes from the file after writing it): a file that still holds
    // them is unchanged since, never an outside change, whatever its time; other bytes are an
    // outside change even with the same size and time. Empty for a note not read from its file.
    std::optional<uint64_t> file_hash;
};

inline Note clone_note(const Note& note) { return note; }
inline NoteMeta clone_note_meta(const NoteMeta& meta) { return meta; }

// A note file is read up to this many bytes (4 MiB).
inline constexpr size_t NOTE_READ_LIMIT = 4194304;
// Appended to the text of a note read shortened (always in Japanese).
extern const std::string_view NOTE_TRUNCATED_NOTICE;
// Front-matter time stamps: "2025-03-07 14:05:09".
inline constexpr const char* NOTE_STAMP_FORMAT = "%Y-%m-%d %H:%M:%S";
// File names made from titles: at most this many characters...
inline constexpr size_t FILE_NAME_MAX_CHARS = 80;
// ...and this many bytes, so that a number suffix, the extension and the temporary suffix
// of an atomic write still fit the 255-byte name limit of the file system.
inline constexpr size_t FILE_NAME_MAX_BYTES = 200;

// Reads a note file. Never fails on content: any bytes decode (invalid ones as U+FFFD), an
// unclosed or odd front matter becomes body text. Fails only on I/O errors. With
// BodyLowering::Later the body is left unlowered (body_lower_pending); the title and the path
// are lowered either way.
enum class BodyLowering : uint8_t { Now, Later };
Result<Note> read_note(const std::filesystem::path& root, const std::filesystem::path& path,
                       BodyLowering lowering = BodyLowering::Now);

// Saves `body` as the note's new text: stamps `updated` (and `created` when missing), writes
// the front matter and body atomically and, on success, updates body, title, lower-cased
// copies, and remembers the write: size, modified (the file's time after the rename) and
// file_hash. On a write failure the note keeps its old text but the new stamps
// stay in its meta. Refused without touching anything: a note read lossily, a file the user
// may not write (READ_ONLY_NOTE_MESSAGE), a note whose folder no longer exists (the save never
// creates folders) and anything at the note's path that is not a file or a link. A change of the
// note's own fields that its front matter cannot take is refused (front_matter_refusal) and
// taken back; after a write the block written is the one the next save changes.
// A symbolic link at the path is written through only when the note was read through a link
// to that same file; any other link is itself replaced, never the file it points to.
Status save_note(Note& note, std::string_view body);

// The text a save wrote (front matter, then the body: `body_size` bytes from `body_offset`, and
// a line end added when it had none), handed out by a save that leaves the body's lowering for
// later: the lowering reads it elsewhere, with no copy of its own.
struct SavedText {
    std::string text;
    size_t body_offset = 0;
    size_t body_size = 0;
    std::string_view body() const { return std::string_view(text).substr(body_offset, body_size); }
};
// The error to show when a note's text must not be written (it was read lossily), else success.
Status ensure_note_writable(const Note& note);

// The refusal of a save over a file the user may not write, in the interface language.
std::string read_only_note_message();

// The `.trash` folder that keeps versions of `note_path`: the workspace's when the note lies in
// it, else one beside the note (a note opened from outside is saved where it lies).
std::filesystem::path trash_folder_for(const std::filesystem::path& workspace, const std::filesystem::path& note_path);

// A hash of a file's bytes, to tell the program's own last write from another text.
uint64_t note_bytes_hash(std::string_view bytes);

// Whether the file at the note's path (links followed) is no longer the one the note was read
// from or last written: one stat, its size and modification time against the note's. A path
// with no file, or with no regular file, counts as unchanged: there is no new text to read.
bool note_file_changed(const Note& note);

// Keeps what is on disk at the note's path in `trash_folder` ("{YYYYMMDD-HHMMSS}_{file name}")
// when it is not what the program read or last wrote there (its bytes are compared, whatever the
// file's size and time): a file changed by another program,
// or a symbolic link that the save will not write through (kept as a link to the same place;
// the file it points to is not read). Returns the name it was kept under, empty when nothing
// needed keeping, or an error when it could not be kept. Once a version is kept the note
// records its size and time, so a save that then fails does not keep it a second time.
Result<std::string> keep_outside_change(Note& note, const std::filesystem::path& trash_folder);

// The save of the open note that every caller uses (automatic save, Ctrl+S, leaving the note,
// exit): keep_outside_change, then save_note. The file looked at stays open until the save
// ends, and the path is looked at again just before the new text replaces it: what another
// program wrote into that file (or put at the path) after the first look is read after the
// rename and kept in `trash_folder` too.
struct OpenNoteSave {
    bool saved = false;
    // Not saved because this note may not be written, or its front matter cannot take the change:
    // `message` is the whole text to show.
    bool refused = false;
    // The front matter refused the change: the note's own fields are back as its file holds them.
    bool change_taken_back = false;
    std::string message;  // why it was not saved
    std::string kept_as;  // name in `trash_folder` of the (last) version kept from disk, or empty
    // Name in `trash_folder` of the symbolic link that stood at the note's path and did not lead
    // to the file the note was read from: the save kept it there and put an ordinary file with
    // the note in its place. Empty when no link was replaced.
    std::string kept_link_as;
};
// With `written`, the body is not lower-cased: on success the note's body_lower is empty, its
// text_id 0 and body_lower_pending set, and `written` holds the text written. The text is made
// in the memory `written->text` already holds (a buffer kept from an earlier save).
// `before_replace` is called just before the new text replaces the file (tests change the file
// there).
OpenNoteSave save_open_note(Note& note, std::string_view body, const std::filesystem::path& trash_folder,
                            SavedText* written = nullptr, const std::function<void()>& before_replace = {});

// The open note's text with a new title under a new name in its folder, as save_open_note keeps
// what another program wrote: the text goes to a new file at the first free name among
// `candidate(1)` ... `candidate(count)` (written whole, then given its name without replacing
// anything), and only then is the old name removed, so that at every moment one of the names
// holds the whole note. A version another program wrote into the old file is kept under the old
// file's name. A note read through a symbolic link to its file stays a link: that file
// gets the new text (save_open_note), then the link takes the new name. On success `note.path`
// is the new name. `old_name_error` says the text was written but the old name could not be
// removed (it still holds the old text), or, for a link, could not be given the new name (the
// note keeps its path). `before_old_name_goes` is called just before the old name is removed
// (tests change the file there).
struct RenamedNoteSave : OpenNoteSave {
    std::string old_name_error;
};
RenamedNoteSave save_open_note_renamed(Note& note, std::string_view body, const std::filesystem::path& trash_folder,
                                       const std::function<std::filesystem::path(int)>& candidate, int count,
                                       const std::function<void()>& before_old_name_goes = {});

// Writes an unsaved text that could not be saved into
// {data folder}/pebblenotes/recovered/{name}-{YYYYMMDD-HHMMSS}.md (then "-2", "-3"...), never
// replacing a file. Returns the path written.
Result<std::filesystem::path> write_recovery_file(const Note& note, std::string_view body);

// Creates a new note file with a free name made from `title` in `folder` (created when
// missing). `body` defaults to "# {title}\n\n". Never replaces an existing file. A title too
// long for a front matter the program reads back is refused (front_matter_too_large_message).
Result<std::filesystem::path> create_note(const std::filesystem::path& folder, std::string_view title,
                                          std::optional<std::string_view> body = std::nullopt);

// Writes `text` to a new file "{file_name_from_title(title)}.md" in `folder` (or the next free
// numbered name), never replacing an existing file even when one appears meanwhile. Returns
// the path written.
Result<std::filesystem::path> write_new_note_file(const std::filesystem::path& folder, std::string_view title,
                                                  std::string_view text);

std::optional<std::string> title_from_first_heading(std::string_view body);
std::string title_from_file_name(const std::filesystem::path& path);
// The display title: the front-matter title, else the first "# " heading, else the file name.
std::string note_title(const NoteMeta& meta, std::string_view body, const std::filesystem::path& path);
// Sets title_lower, body_lower and path_lower from title, body and rel_path, and gives the note a
// new text_id.
void update_note_lowercase(Note& note);
// Lowers a body read with its lowering left for later, exactly as update_note_lowercase does,
// and gives it a new text_id; does nothing to a note whose body is lowered.
void lower_pending_body(Note& note);
// Lowers the pending bodies of `notes` in list order, on up to `threads` threads, until about
// `max_bytes` of body text is lowered (at least one note; 0: all). True when none is left.
bool lower_pending_bodies(std::span<Note> notes, size_t max_bytes, size_t threads);
// A text_id used by no note before (never 0).
uint64_t new_note_text_id();
// Gives each note of `fresh` (a new reading of the workspace) the text_id of the note of `old`
// at the same path when their lower-cased bodies are the same, so that what was made from that
// text (the search index) stays valid for it. A fresh note whose lowering is pending takes the
// lowered text and text_id of an old note with the same body.
void keep_text_ids(std::span<Note> fresh, std::span<const Note> old);

// The current local time in the stamp format.
std::string local_now();

// Replaces (or creates) `target` with `bytes` through a temporary in the same folder; the
// folder and its parents are created when missing. On failure the old file is left intact.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A path "{name}.md", "{name}-2.md" ... in `folder` where nothing exists yet.
std::filesystem::path unique_note_path(const std::filesystem::path& folder, std::string_view title);
// A file name (without extension) made from a title; never fails, never empty.
std::string file_name_from_title(std::string_view title);
// `path` relative to `root`, components joined with '/'; "" for the root itself.
std::string workspace_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);
// Whether `path` lies in `root` or below it (compared component by component).
bool path_is_below(const std::filesystem::path& root, const std::filesystem::path& path);
// The path a note is shown and searched by: workspace-relative inside the workspace, else its
// absolute path.
std::string note_display_path(const std::filesystem::path& root, const std::filesystem::path& path);
// Copies a folder tree into `target` (created when missing); stops at the first error.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
