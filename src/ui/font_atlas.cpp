#include "ui/font_atlas.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "text/utf8.hpp"

namespace {
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// Code points below U+3100 and the half- and full-width forms come in small alphabets: when one
// is wanted its whole aligned group of 128 is wanted with it, so typing in such a script
// rebuilds the atlas once, not once per new letter.
bool in_small_alphabet(char32_t c) { return c < 0x3100 || (c >= 0xFF00 && c <= 0xFFEF); }

float baked_size(float s) { return std::max(6.0f, std::round(s)); }
}  // namespace

FontAtlasManager::FontAtlasManager() : defs_(default_font_definitions()), wanted_((MAX_CODE_POINT + 64) / 64, 0) {
    for (char32_t c = 0x20; c <= 0xFF; ++c)
        if (c < 0x7F || c >= 0xA0) want_code_point(c);
    want_code_point(0x2026);  // ellipsis for clipped text
    want_code_point(0xFFFD);  // replacement character, ImGui's fallback glyph
}

void FontAtlasManager::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    dirty_ = true;
}

void FontAtlasManager::set_baked_sizes(std::vector<float> proportional, std::vector<float> monospace) {
    if (proportional.empty()) proportional.push_back(14.0f);
    if (monospace.empty()) monospace.push_back(proportional.front());
    for (float& s : proportional) s = baked_size(s);
    for (float& s : monospace) s = baked_size(s);
    if (proportional != prop_sizes_ || monospace != mono_sizes_) dirty_ = true;
    prop_sizes_ = std::move(proportional);
    mono_sizes_ = std::move(monospace);
}

bool FontAtlasManager::is_wanted(char32_t c) const {
    return c <= MAX_CODE_POINT && (wanted_[c >> 6] >> (c & 63) & 1u);
}

void FontAtlasManager::want_code_point(char32_t c) {
    if (c == 0 || c > MAX_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF) || is_wanted(c)) return;
    if (in_small_alphabet(c)) {
        char32_t first = std::max<char32_t>(c & ~char32_t(127), 0x20);
        for (char32_t x = first; x <= (c | 127); ++x) {
            if (x >= 0x7F && x < 0xA0) continue;  // control characters
            if (!is_wanted(x)) {
                wanted_[x >> 6] |= uint64_t(1) << (x & 63);
                ++wanted_count_;
            }
        }
    } else {
        wanted_[c >> 6] |= uint64_t(1) << (c & 63);
        ++wanted_count_;
    }
    dirty_ = true;
}

void FontAtlasManager::want_text(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {  // ASCII is always wanted
            ++i;
            continue;
        }
        want_code_point(utf8_next(s, i));
    }
}

FontBytes FontAtlasManager::bytes_for(const FontSource& source) {
    if (source.data) return source.data;
    const std::string key = source.path.string();
    if (auto it = file_cache_.find(key); it != file_cache_.end()) return it->second;
    auto bytes = read_font_bytes(key);
    FontBytes data = bytes ? *bytes : nullptr;
    file_cache_[key] = data;
    return data;
}

bool FontAtlasManager::parses(const FontBytes& bytes, uint32_t face_index) {
    if (!bytes) return false;
    auto key = std::make_pair(static_cast<const void*>(bytes.get()), face_index);
    if (auto it = parse_cache_.find(key); it != parse_cache_.end() && it->second.data.lock() == bytes)
        return it->second.ok;
    auto face = FontFace::open(bytes, face_index);
    parse_cache_[key] = ParseResult{bytes, face.ok(), face.ok() ? face->line_height_per_em() : 1.0f};
    return face.ok();
}

float FontAtlasManager::line_height_per_em(const FontBytes& bytes, uint32_t face_index) const {
    auto it = parse_cache_.find(std::make_pair(static_cast<const void*>(bytes.get()), face_index));
    return it != parse_cache_.end() ? it->second.line_height_per_em : 1.0f;
}

bool FontAtlasManager::rebuild_if_needed() {
    if (!dirty_) return false;
    build();
    return true;
}

void FontAtlasManager::build() {
    build_with(prop_sizes_, mono_sizes_);
    if (stats_.tex_height > max_tex_height_ && (prop_sizes_.size() > 1 || mono_sizes_.size() > 1)) {
        // Too tall for the texture: bake one size per family and scale the rest.
        build_with({prop_sizes_.front()}, {mono_sizes_.front()});
    }
    dirty_ = false;
}

void FontAtlasManager::build_with(const std::vector<float>& prop_sizes, const std::vector<float>& mono_sizes) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    baked_.clear();
    built_for_ = atlas;
    stats_.skipped.clear();
    std::erase_if(parse_cache_, [](const auto& entry) { return entry.second.data.expired(); });

    // Wanted code points as ImGui ranges: pairs of first and last, ended by 0.
    ranges_.clear();
    for (char32_t c = 1; c <= MAX_CODE_POINT; ++c) {
        if (!(wanted_[c >> 6] >> (c & 63) & 1u)) {
            if ((c & 63) == 0 && wanted_[c >> 6] == 0) c += 63;
            continue;
        }
        char32_t last = c;
        while (last + 1 <= MAX_CODE_POINT && is_wanted(last + 1)) ++last;
        ranges_.push_back(static_cast<ImWchar>(c));
        ranges_.push_back(static_cast<ImWchar>(last));
        c = last;
    }
    ranges_.push_back(0);

    // The fonts of a family that parse, in order.
    struct Usable {
        std::string key;
        FontBytes bytes;
        uint32_t face;
    };
    auto usable = [&](const std::vector<std::string>& family) {
        std::vector<Usable> out;
        for (const std::string& key : family) {
            auto it = defs_.fonts.find(key);
            if (it == defs_.fonts.end()) continue;
            FontBytes bytes = bytes_for(it->second);
            if (!parses(bytes, it->second.face_index)) {
                if (std::find(stats_.skipped.begin(), stats_.skipped.end(), key) == stats_.skipped.end())
                    stats_.skipped.push_back(key);
                continue;
            }
            out.push_back({key, bytes, it->second.face_index});
        }
        return out;
    };
    const std::vector<Usable> prop = usable(defs_.proportional);
    const std::vector<Usable> mono = usable(defs_.monospace);

    auto add_chain = [&](FontFamily family, const std::vector<Usable>& fonts, float size) {
        ImFont* dst = nullptr;
        // ImGui sizes a face by its whole line height, so a merged face with taller line
        // metrics (CJK, Arabic, Devanagari) would draw its glyphs smaller than the first face's.
        // Each merged face gets the size that gives it the first face's em.
        const float first_ratio = fonts.empty() ? 1.0f : line_height_per_em(fonts.front().bytes, fonts.front().face);
        for (const Usable& u : fonts) {
            const float ratio = line_height_per_em(u.bytes, u.face);
            const float face_size = dst ? size * ratio / first_ratio : size;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;  // the bytes are shared and outlive the atlas build
            cfg.FontNo = static_cast<int>(u.face);
            cfg.MergeMode = dst != nullptr;
            cfg.GlyphRanges = ranges_.data();
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0fpx", u.key.c_str(), size);
            ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<char*>(u.bytes->data()),
                                                    static_cast<int>(u.bytes->size()), face_size, &cfg);
            if (!dst) dst = f;
        }
        if (!dst) {
            ImFontConfig cfg;
            cfg.SizePixels = size;
            dst = atlas->AddFontDefault(&cfg);
        }
        baked_.push_back({family, size, dst});
    };
    for (float s : prop_sizes) add_chain(FontFamily::Proportional, prop, s);
    for (float s : mono_sizes) add_chain(FontFamily::Monospace, mono, s);

    auto t0 = std::chrono::steady_clock::now();
    bool ok = atlas->Build();
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
        // Should not happen after the parse check; keep a usable atlas in any case.
        atlas->Clear();
        baked_.clear();
        ImFont* f = atlas->AddFontDefault();
        atlas->Build();
        baked_.push_back({FontFamily::Proportional, 13.0f, f});
        baked_.push_back({FontFamily::Monospace, 13.0f, f});
    }
    ImGui::GetIO().FontDefault = baked_.front().font;

    stats_.build_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    stats_.tex_width = atlas->TexWidth;
    stats_.tex_height = atlas->TexHeight;
    stats_.wanted_code_points = wanted_count_;
    stats_.glyphs = 0;
    for (ImFont* f : atlas->Fonts) stats_.glyphs += f->Glyphs.Size;
    ++stats_.builds;
}

FontAtlasManager::FontAtSize FontAtlasManager::font_for(FontFamily family, float size) const {
    // Fonts baked into another context's atlas (one that may be gone, its memory reused) are
    // never handed out: the atlas must be the one built, and must hold the font.
    if (!ImGui::GetCurrentContext() || ImGui::GetIO().Fonts != built_for_) return {};
    const Baked* best = nullptr;
    for (const Baked& b : baked_) {
        if (b.family != family) continue;
        if (!best) {
            best = &b;
            continue;
        }
        bool b_fits = b.size >= size, best_fits = best->size >= size;
        if ((b_fits && (!best_fits || b.size < best->size)) || (!b_fits && !best_fits && b.size > best->size)) best = &b;
    }
    if (!best || !built_for_->Fonts.contains(best->font)) return {};
    return {best->font, size / best->size};
}

FontAtlasManager& font_atlas() {
    static FontAtlasManager manager;
    return manager;
}

namespace {
struct PushedFont {
    ImFont* font;
    float scale;
};
std::vector<PushedFont> g_font_stack;
}  // namespace

void push_text_style(const TextStyle& style) {
    FontAtlasManager::FontAtSize f = font_atlas().font_for(style.family, style.size);
    if (!f.font) f.font = ImGui::GetFont();
    g_font_stack.push_back({f.font, f.scale});
    // ImGui reads a font's scale when the font becomes current; it is set back to 1 at once
    // and restored for the font underneath when this one is popped.
    f.font->Scale = f.scale;
    ImGui::PushFont(f.font);
    f.font->Scale = 1.0f;
}

void pop_text_style() {
    if (g_font_stack.empty()) return;
    g_font_stack.pop_back();
    if (!g_font_stack.empty()) g_font_stack.back().font->Scale = g_font_stack.back().scale;
    ImGui::PopFont();
    if (!g_font_stack.empty()) g_font_stack.back().font->Scale = 1.0f;
}
