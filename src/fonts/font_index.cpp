/*
 * Builds the index of installed fonts and finds the file and face for a wanted font.
 * system_font_dirs walks font_folders in order with scan_font_dir, keying each font file by
 * font_name_key of its stem; because the map keeps the first file per key, earlier folders and
 * earlier names win. find_font_file scores every key with font_key_score and takes the lowest; for
 * a face name in a collection file, find_face_in_file reads only the directories and name tables
 * and pick_face chooses the face. find_face_by_name does the same over bytes already in memory.
 */
#include "fonts/font_index.hpp"

#include <algorithm>
#include <cstdlib>

#include "fonts/font_face.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

// ASCII letters and digits are kept and lower-cased in place; any other ASCII byte is dropped.
// Non-ASCII characters are decoded (utf8_next advances i) and kept lower-cased when alphanumeric.
// E.g. "Noto Sans CJK-JP" gives "notosanscjkjp".
std::string font_name_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            if (b >= 'A' && b <= 'Z') key.push_back(static_cast<char>(b + 32));
            else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) key.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        size_t start = i;
        char32_t c = utf8_next(name, i);
        if (is_alphanumeric(c)) key += to_lower(name.substr(start, i - start));
    }
    return key;
}

std::vector<fs::path> font_folders() {
    std::vector<fs::path> dirs;
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    // Unset or empty variable: the two default folders.
    std::string list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Runs while start <= size so the last entry is read; e.g. "/a::rel:/b" yields /a/fonts and
    // /b/fonts, dropping the empty and relative entries.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        // Relative entries are invalid in the base-directory rules and are ignored.
        if (!entry.empty() && entry[0] == '/') dirs.push_back(fs::path(entry) / "fonts");
        start = end + 1;
    }
    // These come after the system folders, so a system file wins a key both hold.
    dirs.push_back(data_root() / "fonts");
    dirs.push_back(home_dir() / ".fonts");
    if (fs::path exe = executable_dir(); !exe.empty()) dirs.push_back(exe / "fonts");
    return dirs;
}

FontIndex system_font_dirs() {
    FontIndex index;
    for (const fs::path& dir : font_folders()) scan_font_dir(dir, 0, index);
    return index;
}

namespace {
bool is_font_extension(std::string_view ext) {
    std::string e(ext);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e == ".ttf" || e == ".otf" || e == ".ttc" || e == ".otc";
}
}  // namespace

void scan_font_dir(const fs::path& dir, unsigned depth, FontIndex& index) {
    // The top folder is depth 0, so sub-folders down to depth 4 are read.
    if (depth > 4) return;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    std::vector<fs::directory_entry> entries;
    // An error partway stops the listing; entries already read are still used.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    // Sorting by the file name's bytes makes the winner of a duplicate key independent of the
    // order the folder lists.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().native() < b.path().filename().native();
              });
    for (const fs::directory_entry& e : entries) {
        std::error_code sec;
        // symlink_status does not follow links, so a link to a folder is never descended.
        fs::file_status st = e.symlink_status(sec);
        if (sec) continue;
        if (fs::is_directory(st)) {
            scan_font_dir(e.path(), depth + 1, index);
            continue;
        }
        const std::string name = e.path().filename().native();
        // Names shorter than the 4-character extension are skipped, as are names that are not
        // valid UTF-8, since the key decodes them.
        if (!is_valid_utf8(name) || name.size() < 4) continue;
        if (!is_font_extension(std::string_view(name).substr(name.size() - 4))) continue;
        // The key comes from the stem; e.g. "NotoSans-Bold.ttf" gives "notosansbold".
        std::string key = font_name_key(std::string_view(name).substr(0, name.size() - 4));
        // emplace keeps the file already stored for a key.
        index.emplace(std::move(key), e.path());
    }
}

namespace {
// A trailing odd byte is ignored. A high surrogate followed by a low one is combined, e.g. D83D
// DE00 gives U+1F600; any lone surrogate becomes U+FFFD.
void append_utf16be(std::string_view s, std::string& out) {
    size_t units = s.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<char16_t>((static_cast<unsigned char>(s[2 * i]) << 8) | static_cast<unsigned char>(s[2 * i + 1]));
    };
    for (size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) append_utf8(out, 0xFFFD);
        else append_utf8(out, u);
    }
}

// An empty string counts as white space, so empty names are skipped too.
bool only_white_space(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        if (!is_white_space(utf8_next(s, i))) return false;
    return true;
}
}  // namespace

namespace {

// The offset and length of the `name` table in the table directory at `dir`.
std::optional<std::pair<uint32_t, uint32_t>> name_table_record(std::string_view b, uint64_t dir) {
    // Unlike read_table_directory, records are read one by one; the scan stops at the first record
    // past the end of the bytes.
    auto count = read_u16(b, dir + 4);
    if (!count || *count == 0) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t rec = dir + 12 + 16 * uint64_t(i);
        if (rec + 16 > b.size()) break;
        if (*read_u32(b, rec) == font_tag("name")) return std::pair{*read_u32(b, rec + 8), *read_u32(b, rec + 12)};
    }
    return std::nullopt;
}

// The family and full names of the `name` table at offset `t` of `b`.
std::vector<std::string> names_in_table(std::string_view b, uint64_t t) {
    std::vector<std::string> names;
    // The name table holds format at +0, record count at +2 and string-storage offset at +4, then
    // 12-byte records from +6.
    auto records = read_u16(b, t + 2);
    auto storage = read_u16(b, t + 4);
    if (!records || !storage) return names;
    for (uint32_t i = 0; i < *records; ++i) {
        uint64_t rec = t + 6 + 12 * uint64_t(i);
        if (rec + 12 > b.size()) break;
        // Record fields: platform +0, name ID +6, length +8, offset +10; encoding and language are
        // not read.
        uint16_t platform = *read_u16(b, rec);
        uint16_t name_id = *read_u16(b, rec + 6);
        uint16_t length = *read_u16(b, rec + 8);
        uint16_t offset = *read_u16(b, rec + 10);
        if (name_id != 1 && name_id != 4) continue;
        // Strings lie at table start + storage offset + record offset.
        uint64_t start = t + *storage + offset;
        if (start > b.size() || b.size() - start < length) continue;
        std::string_view raw = b.substr(start, length);
        std::string text;
        // Platforms 0 and 3 store UTF-16BE; any other platform's bytes are taken one byte per code
        // point (U+0000 to U+00FF).
        if (platform == 0 || platform == 3) {
            append_utf16be(raw, text);
        } else {
            for (unsigned char c : raw) append_utf8(text, c);
        }
        if (only_white_space(text)) continue;
        names.push_back(std::move(text));
    }
    return names;
}

// The face whose name keys hold `face_key`, else the first with one that begins with it.
std::optional<uint32_t> pick_face(const std::vector<std::vector<std::string>>& keys, std::string_view face_key) {
    // Exact matches across all faces are tried before any prefix match, so an exact name in a
    // later face beats a prefix in an earlier one.
    for (size_t i = 0; i < keys.size(); ++i)
        for (const std::string& k : keys[i])
            if (k == face_key) return static_cast<uint32_t>(i);
    for (size_t i = 0; i < keys.size(); ++i)
        for (const std::string& k : keys[i])
            if (k.starts_with(face_key)) return static_cast<uint32_t>(i);
    return std::nullopt;
}

std::vector<std::string> name_keys(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(font_name_key(n));
    return keys;
}

}  // namespace

// Only the table's offset is used; each string read is bounded by the length of the bytes instead.
std::vector<std::string> read_font_family_names(std::string_view b, uint64_t dir) {
    auto table = name_table_record(b, dir);
    if (!table) return {};
    return names_in_table(b, table->first);
}

// Exact match scores 0, prefix 1 + extra, substring 200 + extra, where extra is the entry's
// surplus length capped at 40; each style word in the entry but not the wanted key adds 1000. E.g.
// wanted "notosans": "notosansbold" scores 5 + 1000 = 1005, and "notosanssemibold" gets 2000
// because "bold" and "semibold" both match.
std::optional<uint32_t> font_key_score(std::string_view e, std::string_view k) {
    if (k.empty()) return std::nullopt;
    uint32_t score;
    // The inner min keeps the subtraction from underflowing when the entry is shorter.
    uint32_t extra = static_cast<uint32_t>(std::min<size_t>(e.size() - std::min(e.size(), k.size()), 40));
    if (e == k) score = 0;
    else if (e.starts_with(k)) score = 1 + extra;
    else if (e.find(k) != std::string_view::npos) score = 200 + extra;
    else return std::nullopt;
    for (std::string_view w : STYLE_WORDS)
        if (e.find(w) != std::string_view::npos && k.find(w) == std::string_view::npos) score += 1000;
    return score;
}

std::optional<uint32_t> find_face_by_name(std::string_view bytes, std::string_view face_key) {
    auto offsets = face_directory_offsets(bytes);
    if (!offsets) return std::nullopt;
    std::vector<std::vector<std::string>> keys;
    keys.reserve(offsets->size());
    for (uint32_t off : *offsets) keys.push_back(name_keys(read_font_family_names(bytes, off)));
    return pick_face(keys, face_key);
}

std::optional<uint32_t> find_face_in_file(const fs::path& path, std::string_view face_key) {
    constexpr uint32_t MAX_FACES = 64;  // as face_directory_offsets reads
    // The collection header and at most 64 face offsets.
    auto head = read_file_range(path, 0, 12 + 4 * MAX_FACES);
    if (!head) return std::nullopt;
    auto offsets = face_directory_offsets(*head, MAX_FACES);
    if (!offsets) return std::nullopt;
    std::vector<std::vector<std::string>> keys;
    keys.reserve(offsets->size());
    for (uint32_t off : *offsets) {
        std::vector<std::string> names;
        // The table directory (its count first), then the name table alone.
        auto count = read_file_range(path, off, 12);
        auto tables = count ? read_u16(*count, 4) : std::nullopt;
        // Each step runs only when the one before succeeded; a failure leaves this face with no
        // names.
        auto dir = tables ? read_file_range(path, off, 12 + 16 * size_t(*tables)) : Result<std::string>(Error{""});
        // Offset 0 because the buffer begins at the face's directory.
        auto record = dir ? name_table_record(*dir, 0) : std::nullopt;
        auto table = record ? read_file_range(path, record->first, record->second) : Result<std::string>(Error{""});
        // Offset 0 because the buffer holds the name table alone; its string offsets are relative
        // to the table's start.
        if (table) names = names_in_table(*table, 0);
        // Pushed even when empty so that a position in keys stays the face index.
        keys.push_back(name_keys(names));
    }
    return pick_face(keys, face_key);
}

bool has_collection_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext == ".ttc" || ext == ".otc";
}

std::optional<FontFile> find_font_file(const FontIndex& index, const FontCandidate& candidate) {
    const std::string wanted = font_name_key(candidate.key);
    if (wanted.empty()) return std::nullopt;
    const fs::path* best = nullptr;
    uint32_t best_score = 0;
    for (const auto& [key, path] : index) {
        auto s = font_key_score(key, wanted);
        // The strict < keeps the first key in map order among equal scores.
        if (s && (!best || *s < best_score)) {
            best = &path;
            best_score = *s;
        }
    }
    if (!best) return std::nullopt;
    // A face name counts only for a file with a collection extension; elsewhere face 0 is used. A
    // collection without the named face gives nothing, not face 0.
    if (!candidate.face.empty()) {
        if (has_collection_extension(*best)) {
            auto face = find_face_in_file(*best, font_name_key(candidate.face));
            if (!face) return std::nullopt;
            return FontFile{*best, *face};
        }
    }
    return FontFile{*best, 0};
}
