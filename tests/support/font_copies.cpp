/*
 * Builds in-memory copies of a font file in which one face gets an extra cmap subtable that maps a
 * block of code points to the glyphs counted from zero. unicode_cmap_pairs reads the face's
 * existing Unicode mappings through FreeType. private_use_cmap_groups turns those pairs and the
 * block into sorted format-12 groups. private_use_edit lays out a new cmap table holding the old
 * encoding records and subtables plus the new subtable, and apply_private_use_edit appends that
 * table to the file. Only the face's cmap record (its offset and length) is rewritten; the old
 * cmap bytes stay where they were.
 */
#include "support/font_copies.hpp"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "fonts/font_face.hpp"

namespace {

// Writes the value high byte first, the byte order of every OpenType field; put_u32 does the same
// for four bytes.
void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}
void put_u32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// The offset of the table-directory record of the face's `cmap` table, searched among the
// records that lie inside the file.
Result<uint64_t> find_cmap_record(std::string_view file, uint32_t face_index) {
    // A single font's table directory starts at byte 0. In a collection, the face count sits at
    // byte 8 and one 4-byte directory offset per face follows from byte 12.
    uint64_t dir = 0;
    if (is_font_collection(file)) {
        if (file.size() < 12) return Error{"the font collection is too short"};
        const uint32_t count = *read_u32(file, 8);
        if (face_index >= count) return Error{"no such face in the font collection"};
        // Face i's entry covers bytes 12+4i to 16+4i, so the file must be at least 16+4i bytes
        // long; for example, face 2 needs 24 bytes.
        if (file.size() < 16 + 4 * uint64_t(face_index)) return Error{"the face list runs past the end of the file"};
        dir = *read_u32(file, 12 + 4 * uint64_t(face_index));
    } else if (face_index != 0) {
        return Error{"no such face in the font file"};
    }
    // The table count is at byte 4 of the directory, and 16-byte records (tag, checksum, offset,
    // length) begin at byte 12.
    auto num_tables = read_u16(file, dir + 4);
    if (!num_tables || dir > file.size()) return Error{"the table directory lies past the end of the file"};
    // Caps the loop at the number of 16-byte records that could fit after dir, so a huge table
    // count cannot make it run on. For example, a 100-byte file with dir 0 allows at most 6
    // records.
    const uint64_t fitting = (file.size() - dir) / 16;
    const uint64_t n = std::min<uint64_t>(*num_tables, fitting);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t rec = dir + 12 + 16 * i;
        auto tag = read_u32(file, rec);
        // Reading the record's last field, at rec+12, confirms that the whole record lies inside
        // the file.
        if (!tag || !read_u32(file, rec + 12)) break;  // the record must lie inside the file
        if (*tag == font_tag("cmap")) return rec;
    }
    return Error{"the font has no cmap table"};
}

// Frees the face before the library that owns it; a pointer left null, after a failed init or
// open, is skipped.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Appends the mappings of the current charmap, leaving out the block (the lookup that the
// enumeration of one subtable hands each code point to).
struct CmapGlyphLookup {
    uint32_t block_first;
    uint32_t block_end;  // one past the last code point of the block
    std::vector<CmapPair>& out;

    // Code points in [block_first, block_end) are dropped so that only the block's new mapping
    // covers them, and glyph 0 is never kept.
    void operator()(FT_ULong code, FT_UInt glyph) const {
        if (code >= block_first && code < block_end) return;
        if (glyph != 0) out.push_back(CmapPair{static_cast<uint32_t>(code), glyph});
    }
};

}  // namespace

Result<std::vector<CmapPair>> unicode_cmap_pairs(std::string_view file, uint32_t face_index, uint32_t base,
                                                 uint32_t glyph_count) {
    if (Status st = check_font_face(file, face_index); !st) return Error{st.error()};
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0) return Error{"FreeType could not start"};
    // FreeType reads the font bytes in place, so file must stay valid while ft.face lives, which
    // lasts until this function returns.
    if (FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(file.data()), static_cast<FT_Long>(file.size()),
                           static_cast<FT_Long>(face_index), &ft.face) != 0) {
        // After a failed open, face is cleared so the destructor frees only the library.
        ft.face = nullptr;
        return Error{"FreeType could not open the font"};
    }
    std::vector<CmapPair> pairs;
    const CmapGlyphLookup cmap_glyph_lookup{base, base + glyph_count, pairs};
    for (int i = 0; i < ft.face->num_charmaps; ++i) {
        FT_CharMap cm = ft.face->charmaps[i];
        const long format = FT_Get_CMap_Format(cm);
        bool unicode = false;
        // Platform 0 counts unless its format is 8 or 14; on platform 3, encoding 1 always counts
        // and encoding 10 counts only in format 12 or 13.
        if (cm->platform_id == 0) unicode = format != 8 && format != 14;
        else if (cm->platform_id == 3 && cm->encoding_id == 1) unicode = true;
        else if (cm->platform_id == 3 && cm->encoding_id == 10) unicode = format == 12 || format == 13;
        if (!unicode) continue;
        // A charmap FreeType cannot select is skipped rather than failing the whole call.
        if (FT_Set_Charmap(ft.face, cm) != 0) continue;
        FT_UInt glyph = 0;
        FT_ULong code = FT_Get_First_Char(ft.face, &glyph);
        // FreeType marks the end of the enumeration with glyph 0. Several subtables can map the
        // same code point; those repeats are resolved by private_use_cmap_groups.
        while (glyph != 0) {
            cmap_glyph_lookup(code, glyph);
            code = FT_Get_Next_Char(ft.face, code, &glyph);
        }
    }
    return pairs;
}

std::vector<CmapGroup> private_use_cmap_groups(std::vector<CmapPair> pairs, uint32_t base, uint32_t glyph_count) {
    // The stable sort keeps pairs with equal code points in subtable order, so the deduplication
    // below keeps the mapping from the earliest encoding record.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CmapPair& a, const CmapPair& b) { return a.code_point < b.code_point; });
    std::vector<CmapGroup> groups;
    bool have_last = false;
    uint32_t last_code = 0;
    for (const CmapPair& p : pairs) {
        // For example, the sorted pairs (65, 5) and (65, 9) leave only (65, 5).
        if (have_last && p.code_point == last_code) continue;  // the first of equal code points stays
        have_last = true;
        last_code = p.code_point;
        if (p.glyph == 0) continue;
        // Subtracting only after the code_point >= base test gives the right answer even where
        // base + glyph_count would pass UINT32_MAX.
        if (glyph_count != 0 && p.code_point >= base && p.code_point - base < glyph_count) continue;
        if (!groups.empty()) {
            CmapGroup& g = groups.back();
            // A run grows only when the code point and the glyph both step by one from the group's
            // start. For example, group {0x41, 0x41, 5} takes (0x42, 6), because 6 == 0x42 + 5 −
            // 0x41, but (0x43, 9) starts a new group. The UINT32_MAX test keeps end_char + 1 from
            // wrapping to 0.
            if (g.end_char != UINT32_MAX && p.code_point == g.end_char + 1 &&
                uint64_t(p.glyph) == uint64_t(p.code_point) + g.start_glyph - g.start_char) {
                g.end_char = p.code_point;
                continue;
            }
        }
        groups.push_back(CmapGroup{p.code_point, p.code_point, p.glyph});
    }
    // The block's group is added after the merging, so it never joins a neighbouring run.
    if (glyph_count != 0) groups.push_back(CmapGroup{base, base + glyph_count - 1, 0});
    // Re-sorting is needed because the block group was appended last.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CmapGroup& a, const CmapGroup& b) { return a.start_char < b.start_char; });
    return groups;
}

Result<PrivateUseEdit> private_use_edit(std::string_view file, uint32_t face_index,
                                        const std::vector<CmapGroup>& groups) {
    auto rec = find_cmap_record(file, face_index);
    if (!rec) return Error{rec.error()};
    // In the face's table record, the table's offset is at +8 and its length at +12.
    const uint32_t table_offset = *read_u32(file, *rec + 8);
    const uint32_t table_length = *read_u32(file, *rec + 12);
    // The sum is taken in 64 bits, so a large offset plus length cannot wrap around and pass the
    // check.
    if (uint64_t(table_offset) + table_length > file.size()) return Error{"the cmap table runs past the end of the file"};
    const std::string_view old = file.substr(table_offset, table_length);
    const uint64_t P = old.size();
    if (P < 4) return Error{"the cmap table is too short"};
    // The cmap header is a version (u16) and the record count at byte 2, followed by 8-byte
    // encoding records (platform, encoding, offset).
    const uint32_t n = *read_u16(old, 2);
    const uint64_t header = 4 + 8 * uint64_t(n);
    if (P < header) return Error{"the cmap encoding records run past the table"};

    struct Record {
        uint16_t platform, encoding;
        uint32_t offset;
    };
    std::vector<Record> records;
    bool has_310 = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = 4 + 8 * uint64_t(i);
        Record r{*read_u16(old, at), *read_u16(old, at + 2), *read_u32(old, at + 4)};
        // Since every subtable starts past the records, all old subtables lie in old[header..],
        // which is copied whole below.
        if (r.offset < header) return Error{"a cmap subtable overlaps the encoding records"};
        if (r.platform == 3 && r.encoding == 10) has_310 = true;
        records.push_back(r);
    }
    // A (3, 10) record is added only when none exists; existing ones are repointed to the new
    // subtable.
    const uint32_t n2 = n + (has_310 ? 0 : 1);
    if (n2 > 0xFFFF) return Error{"the cmap table has too many encoding records"};
    // Old subtables move down by the 8 bytes of an added record, or stay put when none is added.
    const uint64_t shift = 8 * uint64_t(n2 - n);
    // Padding aligns the new subtable to four bytes. For example, with P=30, n=2 (header 20) and
    // no (3, 10) record: padding is 2, n2 is 3, and new_subtable = 4+24+10+2 = 40.
    const uint64_t padding = (4 - P % 4) % 4;
    const uint64_t new_subtable = 4 + 8 * uint64_t(n2) + (P - header) + padding;
    // The format-12 header takes 16 bytes (format, reserved, length, language, group count), and
    // each group adds 12.
    const uint64_t subtable_length = 16 + 12 * uint64_t(groups.size());
    const uint64_t new_length = new_subtable + subtable_length;

    // The new table starts at the file's length rounded up to four; for example, 1001 becomes
    // 1004.
    const uint64_t new_table_offset = (uint64_t(file.size()) + 3) / 4 * 4;
    // The +3 allows for the trailing zeros counted in edit.size, so every offset and length
    // written as a 32-bit field fits.
    if (new_table_offset + new_length + 3 > UINT32_MAX) return Error{"the font would grow past 4 GiB"};
    for (const Record& r : records)
        if (uint64_t(r.offset) + shift > UINT32_MAX) return Error{"a cmap subtable offset overflows"};

    std::string table;
    table.reserve(new_length);
    put_u16(table, 0);
    put_u16(table, static_cast<uint16_t>(n2));
    auto put_record = [&](uint16_t platform, uint16_t encoding, uint64_t offset) {
        put_u16(table, platform);
        put_u16(table, encoding);
        put_u32(table, static_cast<uint32_t>(offset));
    };
    // Records keep their old order. A new (3, 10) record goes in before the first record that
    // sorts after it by platform then encoding, or at the end; for example, (0, 3), (3, 1) becomes
    // (0, 3), (3, 1), (3, 10).
    bool inserted = has_310;
    for (const Record& r : records) {
        const bool after_310 = r.platform > 3 || (r.platform == 3 && r.encoding > 10);
        if (!inserted && after_310) {
            put_record(3, 10, new_subtable);
            inserted = true;
        }
        if (r.platform == 3 && r.encoding == 10) put_record(3, 10, new_subtable);
        else put_record(r.platform, r.encoding, uint64_t(r.offset) + shift);
    }
    if (!inserted) put_record(3, 10, new_subtable);
    table.append(old.substr(header));
    table.append(padding, '\0');
    // The format-12 header: format 12, reserved 0, length, language 0, group count.
    put_u16(table, 12);
    put_u16(table, 0);
    put_u32(table, static_cast<uint32_t>(subtable_length));
    put_u32(table, 0);
    put_u32(table, static_cast<uint32_t>(groups.size()));
    for (const CmapGroup& g : groups) {
        put_u32(table, g.start_char);
        put_u32(table, g.end_char);
        put_u32(table, g.start_glyph);
    }

    PrivateUseEdit edit;
    // The file's new length is the end of the new table rounded up to four, so the file ends with
    // zero bytes.
    edit.size = (new_table_offset + table.size() + 3) / 4 * 4;
    std::string record;
    put_u32(record, static_cast<uint32_t>(new_table_offset));
    put_u32(record, static_cast<uint32_t>(table.size()));
    edit.edits.push_back({*rec + 8, std::move(record)});
    edit.edits.push_back({new_table_offset, std::move(table)});
    return edit;
}

std::string apply_private_use_edit(std::string_view file, const PrivateUseEdit& edit) {
    std::string copy(file);
    // Resizing first gives the appended table zeroed room to land in, and the zeros between the
    // old end and new_table_offset become the padding.
    copy.resize(edit.size, '\0');
    // Each edit replaces exactly as many bytes as it writes, so the copy keeps the size set above.
    for (const MappedFile::Edit& e : edit.edits) copy.replace(e.offset, e.bytes.size(), e.bytes);
    return copy;
}

Result<std::string> write_private_use_copy(std::string_view file, uint32_t face_index,
                                           const std::vector<CmapGroup>& groups) {
    auto edit = private_use_edit(file, face_index, groups);
    if (!edit) return Error{edit.error()};
    return apply_private_use_edit(file, *edit);
}

Result<PrivateUseEdit> make_private_use_edit(std::string_view file, uint32_t face_index, uint32_t base,
                                             uint32_t glyph_count) {
    auto pairs = unicode_cmap_pairs(file, face_index, base, glyph_count);
    if (!pairs) return Error{pairs.error()};
    // The whole path for one font: existing pairs, then groups with the block added, then the new
    // cmap table.
    return private_use_edit(file, face_index, private_use_cmap_groups(std::move(*pairs), base, glyph_count));
}

Result<std::string> make_private_use_copy(std::string_view file, uint32_t face_index, uint32_t base,
                                          uint32_t glyph_count) {
    auto edit = make_private_use_edit(file, face_index, base, glyph_count);
    if (!edit) return Error{edit.error()};
    return apply_private_use_edit(file, *edit);
}

