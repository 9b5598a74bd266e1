#pragma once
// Small synthetic font files (a table directory and a `name` table) and folders of real fonts
// linked from the system's font folders, for the font-discovery tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct NameRecord {
    uint16_t platform;
    uint16_t name_id;
    std::string bytes;  // stored as given
};

inline void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>((v >> 8) & 0xff));
    s.push_back(static_cast<char>(v & 0xff));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xffff);
}
inline std::string utf16be(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) put16(out, c);
    return out;
}

// One face whose table directory starts at `base` within the file: a directory with one
// `name` table that follows it.
inline std::string synth_face(const std::vector<NameRecord>& names, uint32_t base) {
    std::string name;
    put16(name, 0);
    put16(name, static_cast<uint32_t>(names.size()));
    put16(name, static_cast<uint32_t>(6 + 12 * names.size()));
    std::string strings;
    for (const NameRecord& r : names) {
        put16(name, r.platform);
        put16(name, r.platform == 3 ? 1 : 0);
        put16(name, r.platform == 3 ? 0x409 : 0);
        put16(name, r.name_id);
        put16(name, static_cast<uint32_t>(r.bytes.size()));
        put16(name, static_cast<uint32_t>(strings.size()));
        strings += r.bytes;
    }
    name += strings;
    std::string dir;
    put32(dir, 0x00010000);
    put16(dir, 1);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    dir += "name";
    put32(dir, 0);
    put32(dir, base + 12 + 16);
    put32(dir, static_cast<uint32_t>(name.size()));
    return dir + name;
}

// A collection of faces; `declared` overrides the face count in the header when not 0.
inline std::string synth_collection(const std::vector<std::vector<NameRecord>>& faces, uint32_t declared = 0) {
    const uint32_t header = 12 + 4 * static_cast<uint32_t>(faces.size());
    std::string body;
    std::vector<uint32_t> offsets;
    for (const auto& f : faces) {
        offsets.push_back(header + static_cast<uint32_t>(body.size()));
        body += synth_face(f, offsets.back());
    }
    std::string out = "ttcf";
    put32(out, 0x00010000);
    put32(out, declared ? declared : static_cast<uint32_t>(faces.size()));
    for (uint32_t o : offsets) put32(out, o);
    return out + body;
}

inline std::vector<NameRecord> family(const std::u16string& name) {
    return {{3, 1, utf16be(name)}, {3, 4, utf16be(name + u" Regular")}};
}
