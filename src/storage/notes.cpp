#include "storage/notes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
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

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A front-matter line ends at its line feed; a line break inside a value would end the value
// (or the whole block) early, so carriage returns and line feeds are written as spaces.
std::string single_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Splits at line feeds; a carriage return before the line feed is dropped, then trailing white
// space. A final empty piece after a closing line feed is not a line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        lines.push_back(trim_white_space_end(text.substr(pos, end - pos)));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

std::string lossy_text(const std::string& bytes) { return decode_utf8_lossy(bytes).text; }

std::string io_error(const fs::path& path, int err) { return path.string() + ": " + errno_text(err); }

// Whether anything (a file, folder or link, even a dangling one) is at `path`.
bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Temporary name of an atomic write: the target's name with ".tmp{pid}" after its extension,
// or ".md.tmp{pid}" when it has none (note.md -> note.md.tmp4242). Two running instances use
// different names. A name too long for the file system is shortened in front of the suffix.
std::string temp_name_for(const fs::path& target) {
    std::string name = target.filename().string();
    std::string suffix = (target.has_extension() ? std::string() : std::string(".md")) + ".tmp" +
                         std::to_string(static_cast<long long>(::getpid()));
    if (name.size() + suffix.size() > NAME_MAX_BYTES)
        name.resize(utf8_floor_boundary(name, NAME_MAX_BYTES - suffix.size()));
    return name + suffix;
}

Status write_atomically(const fs::path& target, std::string_view bytes, bool no_replace) {
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Error{io_error(target.parent_path(), ec.value())};
    }
    AtomicWriteOptions options;
    options.temp_name = temp_name_for(target);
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
    for (std::string_view line : split_lines(text.substr(block_start, block_end - block_start))) {
        std::string_view content = trim_white_space_start(line);
        if (content.empty() || content.front() == '#') continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            meta.extra.emplace_back(std::string(), std::string(line));
            continue;
        }
        std::string key(trim_white_space(line.substr(0, colon)));
        std::string_view value = trim_white_space(line.substr(colon + 1));
        if (key == "title") {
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
            meta.extra.emplace_back(std::move(key), std::string(value));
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

std::string write_front_matter(const NoteMeta& meta, std::string_view body) {
    std::string out;
    out.reserve(body.size() + 256);
    out += "---\n";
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
    for (const auto& [key, value] : meta.extra) {
        if (!key.empty()) {
            out += single_line(key);
            out += ": ";
        }
        out += single_line(value);
        out += "\n";
    }
    out += "---\n\n";
    out += body;
    if (out.back() != '\n') out += '\n';
    return out;
}

// --- titles -------------------------------------------------------------------------------------

std::optional<std::string> title_from_first_heading(std::string_view body) {
    std::vector<std::string_view> lines = split_lines(body);
    size_t count = std::min<size_t>(lines.size(), 40);
    for (size_t i = 0; i < count; ++i) {
        std::string_view line = trim_white_space(lines[i]);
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

void update_note_lowercase(Note& note) {
    note.title_lower = to_lower(note.title);
    note.body_lower = to_lower(note.body);
    note.path_lower = to_lower(note.rel_path);
}

// --- reading and saving ---------------------------------------------------------------------

Result<Note> read_note(const fs::path& root, const fs::path& path) {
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
    note.rel_path = workspace_relative_path(root, path);
    update_note_lowercase(note);
    note.size = file_size;
    note.modified = local_date_time_at(static_cast<std::time_t>(mtime_seconds), mtime_nanoseconds);
    note.read_lossy = shortened || replaced;
    return note;
}

Status ensure_note_writable(const Note& note) {
    if (!note.read_lossy) return {};
    return Error{std::string(
        tr("このノートは読み込み時に途中で切り詰められたか、不正なバイトが置き換えられたため、保存しません。ファイルは元のまま残ります。",
           "This note was shortened or had invalid bytes replaced when it was read, so it is not saved; the file "
           "stays as it is."))};
}

Status save_note(Note& note, std::string_view body_in) {
    if (Status writable = ensure_note_writable(note); !writable) return writable;
    std::string body(body_in);  // may view the note's own body
    note.meta.updated = local_now();
    if (!note.meta.created) note.meta.created = local_now();
    std::string title = note_title(note.meta, body, note.path);
    std::string text = write_front_matter(note.meta, body);
    if (Status written = write_file_atomically(note.path, text); !written) return written;

    note.body = std::move(body);
    note.title = std::move(title);
    note.title_lower = to_lower(note.title);
    note.body_lower = to_lower(note.body);
    note.size = text.size();
    note.modified = local_date_time_now();
    return {};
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

std::string workspace_relative_path(const fs::path& root, const fs::path& path) {
    std::vector<fs::path> root_parts = components(root);
    std::vector<fs::path> parts = components(path);
    size_t start = 0;
    if (root_parts.size() <= parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin()))
        start = root_parts.size();
    // An absolute path outside the root keeps its components; only the root itself is dropped.
    std::string out;
    for (size_t i = start; i < parts.size(); ++i) {
        if (parts[i] == "..") continue;
        if (!out.empty()) out += '/';
        out += lossy_text(parts[i].string());
    }
    return out;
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
