#pragma once
// Reading font files: big-endian reads checked against the file's length, the table
// directories of a font or collection, and a parsed face (FreeType) that answers which
// characters it maps. A font is "parsed" only when its table directory and every table it
// lists lie inside the file and FreeType opens the face, so a truncated or damaged file is
// refused here instead of being read past its end later.
#include <cstdint>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "text/result.hpp"

// The bytes of a font: a font file mapped into memory (only the pages read become resident) or
// bytes made in memory.
class FontData {
public:
    explicit FontData(std::string bytes) : owned_(std::move(bytes)) { view_ = owned_; }
    explicit FontData(std::shared_ptr<const MappedFile> file)
        : file_(std::move(file)), view_(file_->data(), file_->size()) {}
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;
    const char* data() const { return view_.data(); }
    size_t size() const { return view_.size(); }
    std::string_view substr(size_t pos, size_t count = std::string_view::npos) const { return view_.substr(pos, count); }
    operator std::string_view() const { return view_; }
    // The mapped file the bytes are, or null for bytes made in memory.
    const MappedFile* mapped() const { return file_.get(); }

private:
    std::string owned_;
    std::shared_ptr<const MappedFile> file_;
    std::string_view view_;
};
using FontBytes = std::shared_ptr<const FontData>;
// Font bytes made in memory.
inline FontBytes font_bytes(std::string bytes) { return std::make_shared<const FontData>(std::move(bytes)); }

// Big-endian numbers at an offset; nothing when the number does not lie wholly inside.
std::optional<uint16_t> read_u16(std::string_view bytes, uint64_t offset);
std::optional<uint32_t> read_u32(std::string_view bytes, uint64_t offset);

bool is_font_collection(std::string_view bytes);  // begins with "ttcf"
// Table-directory offsets of the faces: a collection's list (at most `max_faces`; nothing when
// the file is shorter than 12 bytes, the count is 0 or the list runs past the end), or {0} for
// a single font.
std::optional<std::vector<uint32_t>> face_directory_offsets(std::string_view bytes, uint32_t max_faces = 64);
// The table-directory offset of one face, checked against the collection header.
std::optional<uint32_t> face_directory_offset(std::string_view bytes, uint32_t face_index);

struct TableRecord {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};
constexpr uint32_t font_tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}
// The table records of the directory at `dir_offset`; an error when the directory or any
// table it lists runs past the end of the file.
Result<std::vector<TableRecord>> read_table_directory(std::string_view bytes, uint64_t dir_offset);
// Checks that the face's directory and tables lie inside the file and that it has the tables
// a scalable font needs (cmap, head, maxp, hhea, hmtx and glyf+loca or CFF/CFF2).
Status check_font_face(std::string_view bytes, uint32_t face_index);

// A face opened by FreeType over bytes that it keeps alive.
class FontFace {
public:
    // Checks the file (check_font_face) and opens the face.
    static Result<FontFace> open(FontBytes bytes, uint32_t face_index);
    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    // True when one of the face's Unicode character maps sends `c` to a glyph other than 0.
    bool maps(char32_t c) const;
    uint32_t glyph_count() const;
    uint32_t face_count() const;  // faces in the file (1 for a single font)
    // Ascender minus descender in ems: how much taller than its em a face is laid out when it
    // is sized by its whole line height (as ImGui's FreeType builder does).
    float line_height_per_em() const;

private:
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Reads a whole font file into shared bytes.
Result<FontBytes> read_font_bytes(const std::string& path);
