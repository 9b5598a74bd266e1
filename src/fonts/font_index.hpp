#pragma once
// The installed fonts: the font folders, an index of font files by name key, and the lookup of
// the file (and the face inside a collection) for a wanted font.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Name key -> full path of one font file, ordered by key in byte order; the first file found
// for a key stays.
using FontIndex = std::map<std::string, std::filesystem::path>;

// A wanted font: a name key and, for a face inside a collection, its family or full name
// (empty: no face name).
struct FontCandidate {
    std::string_view key{};
    std::string_view face{};
};

// One face of a font file (face 0 for a single font).
struct FontFile {
    std::filesystem::path path;
    uint32_t face_index = 0;
    friend bool operator==(const FontFile&, const FontFile&) = default;
};

// Words that mark a style other than the regular one in a file's key.
inline constexpr std::string_view STYLE_WORDS[] = {
    "italic", "oblique", "bold", "black", "heavy", "thin", "extralight", "ultralight", "demilight",
    "semibold", "demibold", "condensed", "narrow", "mono",
};

// Every letter and numeric character of `name`, fully lower-cased; everything else dropped.
std::string font_name_key(std::string_view name);

// The font folders, in search order: each $XDG_DATA_DIRS entry (default /usr/local/share and
// /usr/share) joined with "fonts", then $XDG_DATA_HOME/fonts, ~/.fonts, and "fonts" beside the
// executable.
std::vector<std::filesystem::path> font_folders();
// Scans every font folder into one index (anew on every call).
FontIndex system_font_dirs();
// Adds the font files below `dir` (sub-folders down to depth 4; entries in name order;
// symbolic links to folders are not followed). Unreadable folders and entries are skipped.
void scan_font_dir(const std::filesystem::path& dir, unsigned depth, FontIndex& index);

// The family (name ID 1) and full (name ID 4) names of the face whose table directory is at
// `dir_offset`, from its `name` table. Every read is checked against the length of `bytes`.
std::vector<std::string> read_font_family_names(std::string_view bytes, uint64_t dir_offset);

// Score of an index key for a wanted key: lower is better; nothing when it does not match.
std::optional<uint32_t> font_key_score(std::string_view entry, std::string_view wanted);

// True when the file name ends in ".ttc" or ".otc" (any case): a font collection.
bool has_collection_extension(const std::filesystem::path& path);
// The file for a candidate: the best-scoring index entry, and for a face name in a collection,
// the face of that name (nothing when the collection has none).
std::optional<FontFile> find_font_file(const FontIndex& index, const FontCandidate& candidate);
// The face of a collection (or single font) whose name key equals, else begins with, `face_key`.
std::optional<uint32_t> find_face_by_name(std::string_view bytes, std::string_view face_key);
// The same for a font file, reading only its table directories and name tables.
std::optional<uint32_t> find_face_in_file(const std::filesystem::path& path, std::string_view face_key);
