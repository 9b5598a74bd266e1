#include "storage/notes.hpp"
#include "storage/workspace_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

const std::string_view NOTE_COLOR_NAMES[NOTE_COLOR_COUNT] = {
    "default", "coral", "peach", "sand", "mint", "sage", "fog", "storm", "dusk", "blossom", "clay", "chalk",
};

const std::string_view NOTE_TRUNCATED_NOTICE =
    "\n\n> ⚠ ファイルが大きいため Pebblenotes では途中まで読み込んでいます。\n";

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Longest file name the file system takes, in bytes.
constexpr size_t NAME_MAX_BYTES = 255;
// Numbered names "-2" ... "-9999" are tried before the process-id fallback.
constexpr int LAST_NUMBERED_NAME = 9999;

// --- text helpers -------------------------------------------------------------------------

bool starts_with_white_space(std::string_view s) {
    if (s.empty()) return false;
    size_t pos = 0;
    return is_white_space(utf8_next(s, pos));
}

bool ends_with_white_space(std::string_view s) {
    if (s.empty()) return false;
    size_t pos = utf8_prev(s, s.size());
    return is_white_space(utf8_next(s, pos));
}

// A front-matter line ends at its line feed; a line break inside a value would end the value
// (or the whole block) early, so carriage returns and line feeds are written as spaces.
std::string single_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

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

// --- colours and times ----------------------------------------------------------------------

std::string_view note_color_name(NoteColor color) {
    size_t index = static_cast<size_t>(color);
    return index < NOTE_COLOR_COUNT ? NOTE_COLOR_NAMES[index] : NOTE_COLOR_NAMES[0];
}

NoteColor note_color_from_name(std::string_view name) {
    std::string wanted = ascii_lower(trim_white_space(name));
    for (size_t i = 0; i < NOTE_COLOR_COUNT; ++i)
        if (wanted == NOTE_COLOR_NAMES[i]) return static_cast<NoteColor>(i);
    return NoteColor::Default;
}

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

// --- front matter -----------------------------------------------------------------------------

std::string unquote_scalar(std::string_view text) {
    std::string_view s = trim_white_space(text);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        char quote = s.front();
        std::string_view inner = s.substr(1, s.size() - 2);
        if (quote == '\'') return std::string(inner);
        std::string out;
        out.reserve(inner.size());
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == '\\' || inner[i + 1] == '"')) {
                out += inner[i + 1];
                ++i;
            } else {
                out += inner[i];
            }
        }
        return out;
    }
    return std::string(s);
}

std::string quote_front_matter_value(std::string_view value_in) {
    std::string value = single_line(value_in);
    bool plain = !value.empty() && !starts_with_white_space(value) && !ends_with_white_space(value) &&
                 std::string_view("#[{&*!|>%@`'\"").find(value.front()) == std::string_view::npos &&
                 value.find(": ") == std::string::npos && value.back() != ':';
    if (plain) return value;
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> split_unquoted_list(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (true) {
        size_t comma = text.find(',', pos);
        std::string_view piece = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        std::string item(trim_white_space(unquote_scalar(piece)));
        if (!item.empty()) items.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return items;
}

namespace {

// A front-matter line that the reader keeps as it is: (key, value) split at its first colon and
// trimmed, or ("", the line) when it has no colon.
std::pair<std::string, std::string> extra_entry(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {std::string(), std::string(line)};
    return {std::string(trim_white_space(line.substr(0, colon))), std::string(trim_white_space(line.substr(colon + 1)))};
}

// One entry of a front-matter block: its first line (trailing white space removed) and the
// lines that continue it, exactly as read (only a carriage return before the line feed dropped).
struct FrontMatterEntry {
    std::string_view first;
    std::vector<std::string_view> more;
};

// Whether a line continues the entry before it: it is indented, or it is a block-list item
// ("- item", or "-" alone). A carriage return inside a line counts as the space it is written as.
bool continues_entry(std::string_view line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    if (line.empty()) return false;
    if (blank(line.front())) return true;
    line = trim_white_space_end(line);
    return line.front() == '-' && (line.size() == 1 || blank(line[1]));
}

// The entries of a front-matter block (the text between its opening and closing lines).
// Blank and comment lines are skipped, except between two lines of one entry, where they stay
// (a blank line inside a literal value is part of the value). A line that does not continue an
// entry starts a new one that the lines after it may continue; a continuing line with no entry
// before it (at the top of the block) is an entry of its own.
std::vector<FrontMatterEntry> front_matter_entries(std::string_view block) {
    std::vector<FrontMatterEntry> entries;
    bool open = false;  // the last entry takes continuation lines
    std::vector<std::string_view> between;  // blank and comment lines since the last line of it
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nl = block.find('\n', pos);
        size_t end = nl == std::string_view::npos ? block.size() : nl;
        std::string_view raw = block.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? block.size() : nl + 1;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string_view line = trim_white_space_end(raw);
        std::string_view content = trim_white_space_start(line);
        if (content.empty() || content.front() == '#') {
            if (open) between.push_back(raw);
            continue;
        }
        if (open && continues_entry(line)) {
            std::vector<std::string_view>& more = entries.back().more;
            more.insert(more.end(), between.begin(), between.end());
            more.push_back(raw);
            between.clear();
            continue;
        }
        between.clear();
        entries.push_back(FrontMatterEntry{line, {}});
        open = !continues_entry(line);
    }
    return entries;
}

// Keeps an entry the reader does not take into a field: its (key, value) from its first line,
// and its lines as read so that the writer can put it back unchanged.
void keep_extra_entry(NoteMeta& meta, const FrontMatterEntry& entry) {
    meta.extra.push_back(extra_entry(entry.first));
    std::string lines(entry.first);
    for (std::string_view more : entry.more) {
        lines += '\n';
        lines += more;
    }
    meta.extra_lines.push_back(std::move(lines));
}

// The tags of a block list under `tags:` ("- item" lines, all at one indentation), each item
// through the same unquoting as the flow form. None when a line is anything else, or when an
// item would not keep its meaning once written in the flow form "tags: [a, b]": then the
// entry is kept as read instead.
std::optional<std::vector<std::string>> block_list_tags(const std::vector<std::string_view>& lines) {
    std::vector<std::string> items;
    std::optional<size_t> indent;
    for (std::string_view raw : lines) {
        // Read as the writer would write the line: a carriage return inside it as a space.
        const std::string written = single_line(raw);
        std::string_view line = trim_white_space_end(written);
        std::string_view content = trim_white_space_start(line);
        if (content.empty() || content.front() == '#') continue;
        const size_t spaces = line.find_first_not_of(' ');
        if (indent && spaces != *indent) return std::nullopt;
        indent = spaces;
        std::string_view rest = line.substr(spaces);
        if (!rest.starts_with("- ")) return std::nullopt;
        rest = trim_white_space(rest.substr(2));
        if (rest.empty()) return std::nullopt;
        const bool quoted = rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front();
        if (quoted) {
            // Escapes that the unquoting does not undo.
            std::string_view inner = rest.substr(1, rest.size() - 2);
            if (rest.front() == '\'' && inner.find('\'') != std::string_view::npos) return std::nullopt;
            for (size_t i = 0; rest.front() == '"' && i < inner.size(); ++i) {
                if (inner[i] != '\\') continue;
                if (i + 1 >= inner.size() || (inner[i + 1] != '\\' && inner[i + 1] != '"')) return std::nullopt;
                ++i;
            }
        } else if (std::string_view("[]{}#&*!|>%@`'\"?:-").find(rest.front()) != std::string_view::npos ||
                   rest.find(": ") != std::string_view::npos || rest.back() == ':') {
            // A nested list or map, an anchor, alias, tag or block value: not a plain text.
            return std::nullopt;
        }
        std::string item = unquote_scalar(rest);
        // Written in the flow form, an item with white space at its ends, a comma, a bracket or
        // a comment mark would read back as something else.
        if (item.empty() || item != trim_white_space(item) || item.find_first_of(",[]{}") != std::string::npos ||
            item.find(" #") != std::string::npos || item.find("\t#") != std::string::npos)
            return std::nullopt;
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::nullopt;
    return items;
}

// The front matter of `text` read into `meta`; returns the offset at which the body starts
// (0 when there is no closed front-matter block).
size_t read_front_matter(std::string_view text, NoteMeta& meta) {
    size_t first_nl = text.find('\n');
    if (first_nl == std::string_view::npos || trim_white_space_end(text.substr(0, first_nl)) != "---") return 0;

    // Find the closing line; an indented "---" does not close.
    size_t block_start = first_nl + 1;
    size_t block_end = std::string_view::npos;  // start of the closing line
    size_t body_start = text.size();
    for (size_t pos = block_start; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = trim_white_space_end(text.substr(pos, end - pos));
        if (line == "---" || line == "...") {
            block_end = pos;
            body_start = nl == std::string_view::npos ? text.size() : nl + 1;
            break;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    if (block_end == std::string_view::npos) return 0;

    meta.has_front_matter = true;
    for (const FrontMatterEntry& entry : front_matter_entries(text.substr(block_start, block_end - block_start))) {
        std::string_view line = entry.first;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            keep_extra_entry(meta, entry);
            continue;
        }
        std::string key(trim_white_space(line.substr(0, colon)));
        std::string_view value = trim_white_space(line.substr(colon + 1));
        if (!entry.more.empty()) {
            // A value over several lines: only tags written as a block list are read; any other
            // is kept as read and written back as one unit.
            std::optional<std::vector<std::string>> items;
            if (key == "tags" && value.empty()) items = block_list_tags(entry.more);
            if (items) meta.tags = std::move(*items);
            else keep_extra_entry(meta, entry);
        } else if (key == "title") {
            std::string title = unquote_scalar(value);
            meta.title = title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
        } else if (key == "color") {
            meta.color = note_color_from_name(unquote_scalar(value));
        } else if (key == "pinned") {
            std::string v = unquote_scalar(value);
            meta.pinned = v == "true" || v == "yes" || v == "1";
        } else if (key == "tags") {
            std::string_view list = trim_white_space(value);
            if (list.size() >= 2 && list.front() == '[' && list.back() == ']') list = list.substr(1, list.size() - 2);
            meta.tags = split_unquoted_list(list);
        } else if (key == "created" || key == "updated") {
            std::string stamp = unquote_scalar(value);
            std::optional<std::string>& slot = key == "created" ? meta.created : meta.updated;
            slot = stamp.empty() ? std::nullopt : std::optional<std::string>(std::move(stamp));
        } else {
            keep_extra_entry(meta, entry);
        }
    }

    size_t skip = body_start;
    while (skip < text.size() && text[skip] == '\n') ++skip;
    return skip;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
    FrontMatterSplit out;
    const size_t body_start = read_front_matter(text, out.meta);
    out.body = std::string(text.substr(body_start));
    return out;
}

bool front_matter_writes_own_line(const NoteMeta& meta, std::string_view key) {
    if (key == "title") return meta.title.has_value();
    if (key == "color") return true;
    if (key == "pinned") return meta.pinned;
    if (key == "tags") return !meta.tags.empty();
    if (key == "created") return meta.created.has_value();
    if (key == "updated") return meta.updated.has_value();
    return false;
}

std::string write_front_matter(const NoteMeta& meta, std::string_view body) {
    std::string out;
    write_front_matter_to(out, meta, body);
    return out;
}

void write_front_matter_to(std::string& out, const NoteMeta& meta, std::string_view body) {
    // The other entries, each as it will be written. An entry whose first line continues the
    // one before it (indented, or a "- " item) could only have stood at the top of the block
    // when it was read: it is written there again, before the program's own lines, so that it
    // does not join one of them when the file is read next.
    std::string leading;
    std::string entries;
    for (size_t i = 0; i < meta.extra.size(); ++i) {
        const auto& [key, value] = meta.extra[i];
        // A key written below from the note's own fields is not written twice: an entry of it
        // kept as read (a value over several lines) gives way to the program's value.
        if (front_matter_writes_own_line(meta, key)) continue;
        std::string entry;
        // An entry read from the file and not changed since goes back exactly as it was: its
        // first line and the lines that continue it.
        const bool read = i < meta.extra_lines.size();
        const std::string_view lines = read ? std::string_view(meta.extra_lines[i]) : std::string_view();
        if (read && extra_entry(lines.substr(0, lines.find('\n'))) == meta.extra[i]) {
            for (size_t pos = 0; pos <= lines.size();) {
                const size_t nl = std::min(lines.find('\n', pos), lines.size());
                entry += single_line(lines.substr(pos, nl - pos));
                entry += "\n";
                pos = nl + 1;
            }
        } else {
            if (!key.empty()) {
                entry += single_line(key);
                entry += ": ";
            }
            entry += single_line(value);
            entry += "\n";
        }
        (continues_entry(entry.substr(0, entry.find('\n'))) ? leading : entries) += entry;
    }

    out.clear();
    out.reserve(body.size() + leading.size() + entries.size() + 256);
    out += "---\n";
    out += leading;
    if (meta.title) out += "title: " + quote_front_matter_value(*meta.title) + "\n";
    out += "color: ";
    out += note_color_name(meta.color);
    out += "\n";
    if (meta.pinned) out += "pinned: true\n";
    if (!meta.tags.empty()) {
        out += "tags: [";
        for (size_t i = 0; i < meta.tags.size(); ++i) {
            if (i > 0) out += ", ";
            out += quote_front_matter_value(meta.tags[i]);
        }
        out += "]\n";
    }
    if (meta.created) out += "created: " + quote_front_matter_value(*meta.created) + "\n";
    if (meta.updated) out += "updated: " + quote_front_matter_value(*meta.updated) + "\n";
    out += entries;
    out += "---\n\n";
    out += body;
    if (out.back() != '\n') out += '\n';
}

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
    const size_t bom = std::string_view(text).starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    const size_t body_start = bom + read_front_matter(std::string_view(text).substr(bom), note.meta);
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
    return note;
}

Status ensure_note_writable(const Note& note) {
    if (!note.read_lossy) return {};
    return Error{std::string(
        tr("このノートは読み込み時に途中で切り詰められたか、不正なバイトが置き換えられたため、保存しません。ファイルは元のまま残ります。",
           "This note was shortened or had invalid bytes replaced when it was read, so it is not saved; the file "
           "stays as it is."))};
}

std::string read_only_note_message() {
    return std::string(tr("このノートは読み取り専用のため保存しません", "This note is read-only; it is not saved"));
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
            return Error{tr_fmt("このノートのフォルダー {folder} はもうありません。フォルダーを作り直さず、何も書き込んでいません",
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

// Writes the note's text and, on success, takes it into the note; the body is lowered now, or
// left pending and the written text handed out in `written`.
Status write_note_text(Note& note, std::string_view body_in, SavedText* written) {
    if (Status writable = ensure_note_writable(note); !writable) return writable;
    Result<bool> through_link = save_through_link(note);
    if (!through_link) return Error{through_link.error()};
    note.meta.updated = local_now();
    if (!note.meta.created) note.meta.created = local_now();
    std::string title = note_title(note.meta, body_in, note.path);
    // Into the buffer of `written` when there is one: its memory, kept from an earlier save, is
    // in use already, where a new buffer of a long note costs its first touch of every page.
    std::string own_text;
    std::string& text = written ? written->text : own_text;
    write_front_matter_to(text, note.meta, body_in);
    // The body ends the text, with a line end added when it had none.
    const size_t body_offset = text.size() - body_in.size() - (!body_in.empty() && body_in.back() != '\n' ? 1 : 0);
    AtomicWriteOptions options;
    options.follow_links = *through_link;
    if (Status saved = write_file_atomically_at(note.path, text, options); !saved) return saved;

    // `body_in` may view the note's own body: the new body is taken from the written text,
    // into the body's own buffer.
    note.body.assign(text, body_offset, body_in.size());
    note.title = std::move(title);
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
    note.written_hash = note_bytes_hash(text);
    struct stat st;
    note.read_through_link = *through_link;
    if (::stat(note.path.c_str(), &st) == 0) {
        note.file_identity = identity_of(st);
        // The file's own time, so the next save finds the file unchanged since this write.
        note.modified = local_date_time_at(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    } else {
        note.modified = local_date_time_now();
    }
    if (written) {
        written->body_offset = body_offset;
        written->body_size = note.body.size();
    }
    return {};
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

Result<std::string> keep_outside_change(Note& note, const fs::path& trash_folder) {
    if (note.read_lossy) return std::string();  // it is not written over its file anyway
    struct stat st;
    if (::lstat(note.path.c_str(), &st) != 0) return std::string();
    const std::string base =
        format_local_now("%Y%m%d-%H%M%S") + "_" + lossy_text(note.path.filename().string());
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
            return keep_under_free_name(trash_folder, base, [&](const fs::path& p) {
                return ::symlink(to.c_str(), p.c_str()) == 0 ? 0 : errno;
            });
        }
        st = target;
    } else if (!S_ISREG(st.st_mode)) {
        return std::string();  // the save refuses it
    }
    if (static_cast<uint64_t>(st.st_size) == note.size && same_moment(st, note.modified)) return std::string();
    Result<FileBytes> disk = read_file_bytes(note.path);
    if (!disk) return Error{disk.error()};
    std::string_view text = disk->bytes;
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    // The program's own last write, its time moved (copied back, touched): the same bytes.
    if (note.written_hash && static_cast<uint64_t>(disk->bytes.size()) == note.size &&
        note_bytes_hash(disk->bytes) == *note.written_hash)
        return std::string();
    // A note not written yet: the file as the writer would write what was read.
    if (!note.written_hash && text == write_front_matter(note.meta, note.body)) return std::string();

    if (Status folder = make_real_folder_below(trash_folder.parent_path(), trash_folder); !folder)
        return Error{folder.error()};
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = st.st_mode & 0777;
    std::string last_error;
    Result<std::string> kept = keep_under_free_name(trash_folder, base, [&](const fs::path& p) {
        Status written = write_file_atomically_at(p, disk->bytes, options);
        if (written) return 0;
        last_error = written.error();
        return ::access(p.c_str(), F_OK) == 0 ? EEXIST : EIO;
    });
    if (!kept) return Error{last_error.empty() ? kept.error() : last_error};
    // The version on disk is now kept: a save that fails after this does not keep it again.
    note.size = static_cast<uint64_t>(disk->file_size);
    note.modified = local_date_time_at(static_cast<std::time_t>(disk->mtime_seconds), disk->mtime_nanoseconds);
    return kept;
}

OpenNoteSave save_open_note(Note& note, std::string_view body, const fs::path& trash_folder, SavedText* written) {
    OpenNoteSave out;
    // A save that is refused keeps nothing aside: it would keep the same version again at every try.
    if (Status writable = ensure_note_writable(note); !writable) {
        out.message = writable.error();
        return out;
    }
    if (Result<bool> target = save_through_link(note); !target) {
        out.refused = target.error() == read_only_note_message();
        out.message = target.error();
        return out;
    }
    Result<std::string> kept = keep_outside_change(note, trash_folder);
    if (!kept) {
        out.refused = true;
        out.message = tr_fmt("このノートはほかのアプリで変更されていましたが、ディスク上の版を退避できなかったため保存していません: {e}",
                             "This note was changed outside Pebblenotes and its version on disk couldn't be kept aside, so your edits weren't saved: {e}",
                             {{"e", kept.error()}});
        return out;
    }
    out.kept_as = std::move(*kept);
    Status saved = write_note_text(note, body, written);
    if (!saved) {
        out.refused = saved.error() == read_only_note_message();
        out.message = saved.error();
        return out;
    }
    out.saved = true;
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
    std::string text = body ? write_front_matter(meta, *body) : write_front_matter(meta, "# " + title + "\n\n");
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
