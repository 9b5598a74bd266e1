/*
 * Reads big-endian numbers and table directories out of font bytes, vets one face's tables, and
 * wraps a FreeType face opened over shared bytes. FontFace::open runs check_font_face
 * (face_directory_offset, then read_table_directory) before FreeType sees the bytes, so FreeType
 * gets only a face whose directory and tables lie inside the file. Impl owns the bytes, the
 * library and the face together. read_font_bytes maps a file if it can and otherwise reads it
 * whole.
 */
#include "fonts/font_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/files.hpp"

std::optional<uint16_t> read_u16(std::string_view b, uint64_t off) {
    // Comparing the remainder instead of computing off + 2 avoids overflow; e.g. size 10 and
    // offset 9 leave one byte, so the result is nothing.
    if (off > b.size() || b.size() - off < 2) return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(b.data()) + off;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

std::optional<uint32_t> read_u32(std::string_view b, uint64_t off) {
    if (off > b.size() || b.size() - off < 4) return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(b.data()) + off;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool is_font_collection(std::string_view b) { return b.size() >= 4 && b.substr(0, 4) == "ttcf"; }

std::optional<std::vector<uint32_t>> face_directory_offsets(std::string_view b, uint32_t max_faces) {
    if (b.size() < 12) return std::nullopt;
    if (!is_font_collection(b)) return std::vector<uint32_t>{0};
    // The 12-byte check above makes this dereference sound.
    uint32_t count = *read_u32(b, 8);
    // Clamping comes before the zero test; a header count of 100 yields 64 offsets with the
    // default limit.
    if (count > max_faces) count = max_faces;
    if (count == 0) return std::nullopt;
    // With 64 faces the list needs 12 + 256 = 268 bytes; the 64-bit sum cannot wrap.
    if (12 + 4 * uint64_t(count) > b.size()) return std::nullopt;
    std::vector<uint32_t> offsets;
    offsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) offsets.push_back(*read_u32(b, 12 + 4 * uint64_t(i)));
    return offsets;
}

std::optional<uint32_t> face_directory_offset(std::string_view b, uint32_t face_index) {
    if (!is_font_collection(b)) {
        if (face_index != 0) return std::nullopt;
        return 0u;
    }
    // is_font_collection needs only 4 bytes, so the header length is checked here. Unlike
    // face_directory_offsets, the count is not clamped.
    if (b.size() < 12) return std::nullopt;
    uint32_t count = *read_u32(b, 8);
    if (face_index >= count) return std::nullopt;
    // Nothing when the face's entry lies past the end of the file.
    return read_u32(b, 12 + 4 * uint64_t(face_index));
}

Result<std::vector<TableRecord>> read_table_directory(std::string_view b, uint64_t dir) {
    // The count follows the 4-byte sfnt version; each record is 16 bytes after a 12-byte header,
    // e.g. 10 tables at offset 0 need 172 bytes.
    auto num_tables = read_u16(b, dir + 4);
    if (!num_tables) return Error{"the table directory lies past the end of the file"};
    if (dir + 12 + 16 * uint64_t(*num_tables) > b.size()) return Error{"the table directory runs past the end of the file"};
    std::vector<TableRecord> records;
    records.reserve(*num_tables);
    for (uint32_t i = 0; i < *num_tables; ++i) {
        uint64_t rec = dir + 12 + 16 * uint64_t(i);
        // Tag at +0, offset at +8, length at +12; the checksum at +4 is skipped.
        TableRecord r{*read_u32(b, rec), *read_u32(b, rec + 8), *read_u32(b, rec + 12)};
        // The 64-bit sum keeps a huge offset plus length from wrapping past the check.
        if (uint64_t(r.offset) + r.length > b.size()) return Error{"a font table runs past the end of the file"};
        records.push_back(r);
    }
    return records;
}

Status check_font_face(std::string_view b, uint32_t face_index) {
    auto dir = face_directory_offset(b, face_index);
    if (!dir) return Error{"no such face in the font file"};
    auto tables = read_table_directory(b, *dir);
    if (!tables) return Error{tables.error()};
    auto has = [&](uint32_t tag) {
        for (const TableRecord& r : *tables)
            if (r.tag == tag) return true;
        return false;
    };
    for (uint32_t tag : {font_tag("cmap"), font_tag("head"), font_tag("maxp"), font_tag("hhea"), font_tag("hmtx")})
        if (!has(tag)) return Error{"the font lacks a required table"};
    bool outlines = (has(font_tag("glyf")) && has(font_tag("loca"))) || has(font_tag("CFF ")) || has(font_tag("CFF2"));
    if (!outlines) return Error{"the font has no outlines"};
    return {};
}

// ~Impl's body frees the face and then the library before the members are destroyed, so the bytes
// FreeType reads stay alive until both are gone.
struct FontFace::Impl {
    FontBytes bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because Impl is complete only in this file.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

Result<FontFace> FontFace::open(FontBytes bytes, uint32_t face_index) {
    if (!bytes) return Error{"no font data"};
    if (Status st = check_font_face(*bytes, face_index); !st) return Error{st.error()};
    auto impl = std::make_unique<Impl>();
    // The bytes move into impl before FreeType gets their address, so the pointer stays valid for
    // the face's life.
    impl->bytes = std::move(bytes);
    if (FT_Init_FreeType(&impl->library) != 0) return Error{"FreeType could not start"};
    if (FT_New_Memory_Face(impl->library, reinterpret_cast<const FT_Byte*>(impl->bytes->data()),
                           static_cast<FT_Long>(impl->bytes->size()), static_cast<FT_Long>(face_index),
                           &impl->face) != 0) {
        // Cleared so that ~Impl frees only a face that opened.
        impl->face = nullptr;
        return Error{"FreeType could not open the font"};
    }
    if (FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0) return Error{"the font has no Unicode character map"};
    return FontFace(std::move(impl));
}

bool FontFace::maps(char32_t c) const {
    FT_Face f = impl_->face;
    for (int i = 0; i < f->num_charmaps; ++i) {
        FT_CharMap cm = f->charmaps[i];
        if (cm->encoding != FT_ENCODING_UNICODE) continue;
        FT_Set_Charmap(f, cm);
        if (FT_Get_Char_Index(f, static_cast<FT_ULong>(c)) != 0) return true;
    }
    return false;
}

uint32_t FontFace::glyph_count() const { return static_cast<uint32_t>(impl_->face->num_glyphs); }
uint32_t FontFace::face_count() const { return static_cast<uint32_t>(impl_->face->num_faces); }

float FontFace::line_height_per_em() const {
    const FT_Face f = impl_->face;
    // Falls back to 1.0 for a zero em or a non-positive line height; e.g. ascender 1160, descender
    // -288, 1000 units per em give 1.448.
    if (f->units_per_EM == 0 || f->ascender - f->descender <= 0) return 1.0f;
    return static_cast<float>(f->ascender - f->descender) / static_cast<float>(f->units_per_EM);
}

// When mapping fails, the whole file is read into memory instead.
Result<FontBytes> read_font_bytes(const std::string& path) {
    // Mapped, not copied: a CJK collection is tens of megabytes of which a few are ever read.
    if (auto mapped = MappedFile::open(path)) return std::make_shared<const FontData>(std::move(*mapped));
    auto r = read_file_bytes(path);
    if (!r) return Error{r.error()};
    return font_bytes(std::move(r->bytes));
}
