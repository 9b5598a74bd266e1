/*
 * Resolves each (Japanese, English) interface pair to the current language and, when a shaping
 * hook is installed, to its shaped display form. lookup_translation returns Japanese or English
 * directly and sends other languages through a translation map parsed lazily from the language
 * table's JSON. tr and tr_static then ask the hook whether shaping is needed and keep shaped
 * results in a mutex-guarded cache keyed by language and text address. tr_fmt and
 * shown_as_interface_text shape a fresh string on each call.
 */
#include "i18n/text.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "i18n/languages.hpp"
#include "i18n/shaping_hook.hpp"
#include "i18n/translations.hpp"

namespace {

// ---- Translation maps -------------------------------------------------------------------

struct TranslationSlot {
    std::once_flag once;
    TranslationMap map;
};

// The 57 slots, made on the first lookup in a translated language; each slot is filled on the
// first lookup in its language and never changed afterwards.
std::array<TranslationSlot, LANGUAGE_COUNT>& init_translation_slots() {
    // Allocated once and never deleted, so references returned by translation_map remain valid
    // even while other statics are destroyed at exit; initialising a function-local static is
    // thread-safe.
    static auto* slots = new std::array<TranslationSlot, LANGUAGE_COUNT>();  // lives for the run
    return *slots;
}

const TranslationMap& empty_map() {
    static const TranslationMap* m = new TranslationMap();
    return *m;
}

// ---- Shaping hook and shaped-text cache -------------------------------------------------

std::atomic<ShapeFn> g_shape{nullptr};
std::atomic<FontsReadyFn> g_fonts_ready{nullptr};
std::atomic<NeedsShapingFn> g_needs_shaping{nullptr};

// The language is part of the key because one address can be looked up under several languages,
// for example an English literal returned as the fallback by many maps, and the shaped form
// depends on that language's direction.
struct CacheKey {
    uint8_t lang;
    const char* text;
    bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const noexcept {
        return std::hash<const void*>{}(k.text) * 31u + k.lang;
    }
};

struct TrCache {
    std::mutex mutex;
    std::unordered_map<CacheKey, DisplayText, CacheKeyHash> map;
};

TrCache& init_tr_cache() {
    static auto* cache = new TrCache();  // entries stay valid until the program ends
    return *cache;
}

bool current_is_rtl(uint8_t lang) {
    return script_is_rtl(LANGUAGES[lang].script);
}

}  // namespace

// The interface texts' lookup: the program's own translations, drawn as they are written when
// nothing in them needs shaping.
struct InterfaceTextDisplayKey {
    static DisplayView as_written(std::string_view text) { return DisplayView(text, false, DisplayKey()); }
};

// With allow_exceptions false, malformed text becomes a discarded value instead of throwing; that,
// or any top-level value other than an object, gives the empty map.
TranslationMap parse_translation_json(std::string_view json) {
    TranslationMap out;
    // No exceptions: a parse failure yields a discarded value.
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    out.reserve(doc.size());
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_string()) continue;
        out.insert_or_assign(it.key(), it.value().get<std::string>());
    }
    return out;
}

const TranslationMap& translation_map(uint8_t lang) {
    if (lang >= LANGUAGE_COUNT || lang == LANG_ENGLISH || lang == LANG_JAPANESE) return empty_map();
    TranslationSlot& slot = init_translation_slots()[lang];
    // call_once makes concurrent first lookups in one language wait for a single parse, while
    // other languages parse independently; the map is only read afterwards, so views into it stay
    // valid for the run.
    std::call_once(slot.once, [&] { slot.map = parse_translation_json(LANGUAGES[lang].translations); });
    return slot.map;
}

// TextHash and equal_to<> are transparent, so the lookup takes the string_view without building a
// std::string; an empty translation falls back to the English text.
std::string_view translate_with_map(const TranslationMap& map, std::string_view en) {
    auto it = map.find(en);
    if (it == map.end() || it->second.empty()) return en;
    return it->second;
}

// For index 15 the English literal comes back, for 29 the Japanese one, and for, say, index 3 the
// English text is looked up in language 3's map.
std::string_view lookup_translation(uint8_t lang, std::string_view ja, std::string_view en) {
    if (lang == LANG_JAPANESE) return ja;
    // English, and (defensively) any index outside the table, show the English text.
    if (lang == LANG_ENGLISH || lang >= LANGUAGE_COUNT) return en;
    return translate_with_map(translation_map(lang), en);
}

DisplayView tr(TextLiteral ja, TextLiteral en) { return tr_static(ja.text, en.text); }

DisplayView tr_static(std::string_view ja, std::string_view en) {
    const uint8_t lang = current_language();
    const std::string_view text = lookup_translation(lang, ja, en);

    NeedsShapingFn needs = g_needs_shaping.load(std::memory_order_acquire);
    ShapeFn shape = g_shape.load(std::memory_order_acquire);
    // Without both hook functions, or when nothing in the text needs shaping, the text is drawn as
    // written, never enters the cache, and no lock is taken.
    if (needs == nullptr || shape == nullptr || !needs(text)) return InterfaceTextDisplayKey::as_written(text);

    TrCache& cache = init_tr_cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The address is stable for the run because it points into a string literal or into a
    // translation map that is never changed after being filled.
    const CacheKey key{lang, text.data()};
    if (auto it = cache.map.find(key); it != cache.map.end()) return it->second;

    // Shaping runs under the cache mutex, so two threads asking for the same text shape it only
    // once; the direction comes from the current language's script.
    DisplayText shaped = shape(text, current_is_rtl(lang));
    FontsReadyFn ready = g_fonts_ready.load(std::memory_order_acquire);
    // No fonts yet: shape again next time.
    if (ready != nullptr && !ready()) return InterfaceTextDisplayKey::as_written(text);
    auto [it, inserted] = cache.map.emplace(key, std::move(shaped));
    (void)inserted;
    return it->second;
}

DisplayText tr_fmt(TextLiteral ja, TextLiteral en, std::initializer_list<TrArg> args) {
    // Placeholders are filled in the unshaped template first, so the inserted values are shaped
    // together with the surrounding text in one paragraph direction.
    return shown_as_interface_text(fill_placeholders(lookup_translation(current_language(), ja.text, en.text), args));
}

DisplayText shown_as_interface_text(std::string_view text) {
    NeedsShapingFn needs = g_needs_shaping.load(std::memory_order_acquire);
    ShapeFn shape = g_shape.load(std::memory_order_acquire);
    // The text holds the user's texts (titles, paths, causes): drawn as they stand at the least.
    if (needs == nullptr || shape == nullptr || !needs(text)) return DisplayText::plain(text);
    return shape(text, current_is_rtl(current_language()));
}

std::string_view tr_plain(TextLiteral ja, TextLiteral en) {
    return lookup_translation(current_language(), ja.text, en.text);
}

std::string tr_plain_fmt(TextLiteral ja, TextLiteral en, std::initializer_list<TrArg> args) {
    return fill_placeholders(tr_plain(ja, en), args);
}

std::string ltr_isolate(std::string_view path) {
    // Each name between the slashes is an isolate of its own too: two folders written right to
    // left would otherwise join into one right-to-left run, which draws them in swapped order.
    std::string out = "\u2066";
    out.reserve(path.size() + 16);
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        // For "a/b" the result is LRI, LRI a PDI, '/', LRI b PDI, PDI, LRM; empty names from a
        // leading, doubled or trailing slash get no isolate, but their slashes are kept.
        const std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!name.empty()) {
            out += "\u2066";
            out += name;
            out += "\u2069";
        }
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    out += "\u2069\u200E";
    return out;
}

std::string isolated_path(std::string_view path) {
    NeedsShapingFn needs = g_needs_shaping.load(std::memory_order_acquire);
    if (needs == nullptr || g_shape.load(std::memory_order_acquire) == nullptr) return std::string(path);
    // A right-to-left interface always isolates; a left-to-right one only does so when the path
    // itself holds text the hook would shape.
    if (!current_is_rtl(current_language()) && !needs(path)) return std::string(path);
    return ltr_isolate(path);
}

std::string fill_placeholders(std::string_view templ, std::initializer_list<TrArg> args) {
    std::string out;
    out.reserve(templ.size() + 16);
    size_t i = 0;
    while (i < templ.size()) {
        // Example with n=5: "{{a}} {n} {x" becomes "{a} 5 {x". Doubled braces collapse, {n} is
        // replaced, and the unclosed brace stays literal. Values are appended once and never
        // scanned again, so a value holding "{n}" is not expanded.
        size_t brace = templ.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            out.append(templ.substr(i));
            break;
        }
        out.append(templ.substr(i, brace - i));
        const char c = templ[brace];
        const bool doubled = brace + 1 < templ.size() && templ[brace + 1] == c;
        if (doubled) {  // "{{" or "}}": one literal brace
            out.push_back(c);
            i = brace + 2;
            continue;
        }
        if (c == '}') {  // a single closing brace stays as written
            out.push_back('}');
            i = brace + 1;
            continue;
        }
        size_t close = templ.find('}', brace + 1);
        if (close == std::string_view::npos) {  // no closing brace: a literal '{'
            out.push_back('{');
            i = brace + 1;
            continue;
        }
        std::string_view name = templ.substr(brace + 1, close - brace - 1);
        const TrArg* found = nullptr;
        for (const TrArg& a : args) {
            // The first argument with a matching name wins; names are compared exactly, case
            // included.
            if (a.name == name) {
                found = &a;
                break;
            }
        }
        if (found != nullptr) {
            out.append(found->value);
        } else {
            // An unknown placeholder is kept with its braces, so a missing argument stays visible.
            out.append(templ.substr(brace, close - brace + 1));
        }
        i = close + 1;
    }
    return out;
}

std::string_view pick_localized(std::initializer_list<LocalizedVariant> variants) {
    if (variants.size() == 0) return {};
    const std::string_view code = LANGUAGES[current_language()].code;
    for (const auto& v : variants) {
        if (v.code == code) return v.text;
    }
    for (const auto& v : variants) {
        if (v.code == "en") return v.text;
    }
    return variants.begin()->text;
}

void set_text_shaper(ShapeFn shape, FontsReadyFn fonts_ready, NeedsShapingFn needs_shaping) {
    // Readers load g_needs_shaping before g_shape, and needs_shaping is released last, so a thread
    // that acquires the new needs_shaping also sees the shape and fonts_ready stored before it.
    g_fonts_ready.store(fonts_ready, std::memory_order_release);
    g_shape.store(shape, std::memory_order_release);
    g_needs_shaping.store(needs_shaping, std::memory_order_release);
}

size_t tr_cache_size() {
    TrCache& cache = init_tr_cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.map.size();
}
