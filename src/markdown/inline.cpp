// Inline parser: strong, emphasis, strike-through, highlight, code spans, links, images,
// angle-bracket and bare web addresses, and backslash escapes.
//
// The text is walked in UTF-8 bytes; positions that the rules count (budget costs, "the
// character before") are characters. All delimiters are ASCII, so a delimiter never matches
// inside a multi-byte character. Work is bounded by the shared step budget: every closing
// search, bracket walk, backtick run and address scan pays for the characters it examines.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include "markdown/lexer.hpp"
#include "markdown/scan.hpp"
#include "text/ascii.hpp"

namespace {

using md_scan::add_work;
using md_scan::count_chars;
using md_scan::is_white_space_at;
using md_scan::is_white_space_before;
using md_scan::next_char;
using md_scan::trim;

constexpr size_t NOT_FOUND = std::numeric_limits<size_t>::max();

// Bytes at which a rule may apply; every other byte is plain text.
constexpr std::array<bool, 256> make_special() {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\\![*_~=`<hH")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> SPECIAL = make_special();

// Whether a rule may apply at byte p. An 'h' that cannot begin "http" is plain already here,
// which keeps English prose on the fast path.
inline bool starts_rule(const char* s, size_t p, size_t n) {
    const unsigned char b = static_cast<unsigned char>(s[p]);
    if (!SPECIAL[b]) return false;
    return (b | 0x20) != 'h' || (p + 1 < n && (s[p + 1] | 0x20) == 't');
}

// First byte at or after `p` at which a rule may apply (or `n`).
size_t skip_plain(const char* s, size_t p, size_t n) {
#if defined(__SSE2__)
    // Sixteen bytes at a time; a block with a candidate byte is looked at byte by byte.
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i h = _mm_set1_epi8('h');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i backtick = _mm_set1_epi8('`');
    const __m128i less = _mm_set1_epi8('<');
    while (p + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
        __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(v, lower), h);  // 'h' or 'H'
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, backslash));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, bang));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, bracket));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, star));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, underscore));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, tilde));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, equals));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, backtick));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, less));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask != 0) {
            const size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
            if (starts_rule(s, at, n)) return at;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    while (p < n && !starts_rule(s, p, n)) ++p;
    return p;
}

void charge(uint64_t& budget, uint64_t n) { budget = budget > n ? budget - n : 0; }

bool ascii_lower_starts_with(std::string_view s, size_t at, std::string_view lower_prefix) {
    if (s.size() - at < lower_prefix.size()) return false;
    for (size_t k = 0; k < lower_prefix.size(); ++k) {
        if (ascii_lower(s[at + k]) != lower_prefix[k]) return false;
    }
    return true;
}

bool starts_with_web_scheme_any_case(std::string_view s, size_t at) {
    return ascii_lower_starts_with(s, at, "http://") || ascii_lower_starts_with(s, at, "https://");
}

struct LinkParts {
    std::string_view text;         // between '[' and its ']', unchanged
    std::string_view destination;  // address part, trimmed
    size_t end = 0;                // just after the closing ')'
};

Inlines one_node(MarkdownArena& arena, Inline&& node) { return arena.list<Inline>(std::span<const Inline>(&node, 1)); }

Inlines one_text(MarkdownArena& arena, std::string_view text) {
    if (text.empty()) return {};
    return one_node(arena, Inline{Inline::Text{text}});
}

// A link whose text is its own address.
Inline address_link(MarkdownArena& arena, std::string_view address) {
    return Inline{Inline::Link{one_text(arena, address), address}};
}

// Node lists are gathered in a per-thread scratch list of their nesting level (a nested parse
// always runs one level deeper than its caller) and copied into the arena at their size; the
// gathered text of a level is built in its scratch string only when an escape splits it.
struct LevelScratch {
    std::vector<Inline> nodes;
    std::string text;
};
thread_local std::array<LevelScratch, MAX_INLINE_DEPTH + 1> level_scratch;

class InlineParser {
public:
    InlineParser(std::string_view s, unsigned depth, uint64_t& budget, MarkdownArena& arena)
        : s_(s), depth_(depth), budget_(budget), arena_(arena), out_(level_scratch[depth].nodes),
          buf_(level_scratch[depth].text), base_(out_.size()) {}

    // Walks the text from `start`, the first byte at which a rule may apply.
    Inlines run(size_t start) {
        const size_t n = s_.size();
        size_t p = start;
        while (true) {
            p = skip_plain(s_.data(), p, n);
            if (p >= n) break;
            const unsigned char b = static_cast<unsigned char>(s_[p]);
            if (budget_ == 0) break;  // the rest stays plain text
            if (b == '\\') {
                if (p + 1 < n) {
                    take_plain(p);
                    const size_t next = next_char(s_, p + 1);
                    add_text(p + 1, next);
                    p = next;
                    run_ = p;
                    continue;
                }
            } else if (try_rule(b, p)) {
                continue;
            }
            if ((b == 'h' || b == 'H') && bare_address(p)) continue;
            ++p;  // the character stays text
        }
        add_work(n);
        take_plain(n);
        flush_text();
        const Inlines result = arena_.list<Inline>(std::span<const Inline>(out_.data() + base_, out_.size() - base_));
        out_.resize(base_);
        if (base_ == 0 && out_.capacity() > 4096) std::vector<Inline>().swap(out_);
        return result;
    }

private:
    // Adds bytes [from, to) of the text to the gathered text: as a view while the gathered text
    // is one run of the source, in the scratch string once an escape has split it.
    void add_text(size_t from, size_t to) {
        if (from == to) return;
        if (!split_) {
            if (text_end_ == text_begin_) {
                text_begin_ = from;
                text_end_ = to;
                return;
            }
            if (text_end_ == from) {
                text_end_ = to;
                return;
            }
            buf_.assign(s_.data() + text_begin_, text_end_ - text_begin_);
            split_ = true;
        }
        buf_.append(s_.data() + from, to - from);
    }

    // Adds the plain bytes from run_ up to `p` to the gathered text.
    void take_plain(size_t p) {
        if (p > run_) add_text(run_, p);
        run_ = p;
    }

    void flush_text() {
        std::string_view text;
        if (split_) {
            text = arena_.copy(buf_);
            buf_.clear();
            if (buf_.capacity() > 65536) std::string().swap(buf_);
            split_ = false;
        } else {
            text = s_.substr(text_begin_, text_end_ - text_begin_);
        }
        text_begin_ = text_end_ = 0;
        if (!text.empty()) out_.push_back(Inline{Inline::Text{text}});
    }

    // Appends a node that starts at byte `start` and ends just before byte `end`.
    void emit(size_t start, size_t end, Inline&& node) {
        take_plain(start);
        flush_text();
        out_.push_back(std::move(node));
        run_ = end;
    }

    Inlines nested(size_t from, size_t to) {
        return parse_inlines(s_.substr(from, to - from), depth_ + 1, budget_, arena_);
    }

    bool try_rule(unsigned char b, size_t& p) {
        switch (b) {
            case '!': return image(p);
            case '[': return link(p);
            case '*': return star(p);
            case '_': return underscore(p);
            case '~': return pair(p, '~');
            case '=': return pair(p, '=');
            case '`': return code_span(p);
            case '<': return angle_address(p);
            default: return false;
        }
    }

    // The first position at or after `start` where `k` copies of `d` occur, skipping escaped
    // characters; NOT_FOUND when it is not there or the budget runs out. Every examined
    // position costs one unit of the budget. A run of `d` shorter than `k` is stepped over
    // at once (none of its positions can match), so the search stays linear in the text.
    size_t find_closing(char d, size_t k, size_t start) {
        const size_t n = s_.size();
        if (start >= n || k == 0 || n - start < k || budget_ == 0) return NOT_FOUND;
        size_t i = start;
        while (true) {
            if (budget_ == 0 || n - i < k) return NOT_FOUND;
            const char c = s_[i];
            if (c == '\\') {
                --budget_;
                add_work(1);
                i = i + 1 < n ? next_char(s_, i + 1) : i + 1;
                continue;
            }
            if (c == d) {
                size_t r = 1;
                while (r < k && i + r < n && s_[i + r] == d) ++r;
                add_work(r);
                if (r >= k) {
                    --budget_;
                    return i;
                }
                for (size_t j = 0; j < r; ++j) {
                    if (budget_ == 0 || n - (i + j) < k) return NOT_FOUND;
                    --budget_;
                }
                i += r;
                continue;
            }
            // Plain characters up to the next delimiter byte or backslash.
            size_t m = i + 1;
            while (m < n && s_[m] != d && s_[m] != '\\') ++m;
            add_work(m - i);
            const uint64_t cost = count_chars(s_.substr(i, m - i));
            if (cost >= budget_) {
                budget_ = 0;
                return NOT_FOUND;
            }
            budget_ -= cost;
            i = m;
        }
    }

    // The bracket walk of a link or image starting at the '[' at `p`.
    std::optional<LinkParts> link_brackets(size_t p) {
        const size_t n = s_.size();
        if (p >= n || s_[p] != '[' || budget_ == 0) return std::nullopt;
        const size_t close = matching(p, '[', ']');
        if (close == NOT_FOUND || close + 1 >= n || s_[close + 1] != '(') return std::nullopt;
        const size_t paren = matching(close + 1, '(', ')');
        if (paren == NOT_FOUND) return std::nullopt;
        LinkParts parts;
        parts.text = s_.substr(p + 1, close - p - 1);
        parts.destination = trim(split_link_title(s_.substr(close + 2, paren - close - 2)));
        parts.end = paren + 1;
        return parts;
    }

    // Position of the `close` that balances the `open` at `from`; each examined character
    // costs one unit of the budget, and a backslash skips the character after it.
    size_t matching(size_t from, char open, char close) {
        const size_t n = s_.size();
        size_t depth = 0;
        size_t i = from;
        const size_t begin = from;
        while (i < n) {
            if (budget_ == 0) break;
            --budget_;
            const char c = s_[i];
            if (c == '\\') {
                i = i + 1 < n ? next_char(s_, i + 1) : i + 1;
                continue;
            }
            if (c == open) {
                ++depth;
            } else if (c == close) {
                if (--depth == 0) {
                    add_work(i - begin + 1);
                    return i;
                }
            }
            i = next_char(s_, i);
        }
        add_work(i - begin);
        return NOT_FOUND;
    }

    bool image(size_t& p) {
        if (p + 1 >= s_.size() || s_[p + 1] != '[') return false;
        auto parts = link_brackets(p + 1);
        if (!parts) return false;
        emit(p, parts->end, Inline{Inline::Image{parts->text, parts->destination}});
        p = parts->end;
        return true;
    }

    bool link(size_t& p) {
        auto parts = link_brackets(p);
        if (!parts) return false;
        const size_t start = static_cast<size_t>(parts->text.data() - s_.data());
        Inlines children = nested(start, start + parts->text.size());
        emit(p, parts->end, Inline{Inline::Link{children, parts->destination}});
        p = parts->end;
        return true;
    }

    bool star(size_t& p) {
        const size_t n = s_.size();
        if (p + 1 < n && s_[p + 1] == '*') {
            const size_t k = (p + 2 < n && s_[p + 2] == '*') ? 3 : 2;
            const size_t q = find_closing('*', k, p + k);
            if (q != NOT_FOUND) {
                const Inlines inner = nested(p + k, q);
                // "***" is a Strong whose only child is an Emphasis of the content.
                const Inlines children = k == 2 ? inner : one_node(arena_, Inline{Inline::Emphasis{inner}});
                emit(p, q + k, Inline{Inline::Strong{children}});
                p = q + k;
                return true;
            }
        }
        return single(p, '*');
    }

    bool underscore(size_t& p) {
        if (p > 0) {
            size_t start = 0;
            const char32_t prev = md_scan::char_before(s_, p, start);
            if (prev == U'_' || is_alphanumeric(prev)) return false;
        }
        return single(p, '_');
    }

    // `d…d` around non-empty content that neither begins nor ends with white space.
    bool single(size_t& p, char d) {
        if (p + 1 >= s_.size()) return false;
        size_t len = 1;
        if (is_white_space_at(s_, p + 1, len)) return false;
        const size_t q = find_closing(d, 1, p + 1);
        if (q == NOT_FOUND || q <= p + 1) return false;
        if (is_white_space_before(s_, q)) return false;
        Inlines inner = nested(p + 1, q);
        emit(p, q + 1, Inline{Inline::Emphasis{std::move(inner)}});
        p = q + 1;
        return true;
    }

    // `~~…~~` (strike) or `==…==` (highlight); the content may be empty.
    bool pair(size_t& p, char d) {
        if (p + 1 >= s_.size() || s_[p + 1] != d) return false;
        const size_t q = find_closing(d, 2, p + 2);
        if (q == NOT_FOUND) return false;
        Inlines inner = nested(p + 2, q);
        Inline node = d == '~' ? Inline{Inline::Strike{std::move(inner)}} : Inline{Inline::Highlight{std::move(inner)}};
        emit(p, q + 2, std::move(node));
        p = q + 2;
        return true;
    }

    bool code_span(size_t& p) {
        size_t k = 0;
        while (p + k < s_.size() && s_[p + k] == '`') ++k;
        add_work(k);
        charge(budget_, k);
        const size_t q = find_closing('`', k, p + k);
        if (q == NOT_FOUND) return false;
        emit(p, q + k, Inline{Inline::Code{trim(s_.substr(p + k, q - p - k))}});
        p = q + k;
        return true;
    }

    bool angle_address(size_t& p) {
        if (!starts_with_web_scheme_any_case(s_, p + 1)) return false;
        const size_t q = find_closing('>', 1, p + 1);
        if (q == NOT_FOUND) return false;
        const std::string_view addr = s_.substr(p + 1, q - p - 1);
        if (addr.compare(0, 7, "http://") != 0 && addr.compare(0, 8, "https://") != 0) return false;
        emit(p, q + 1, address_link(arena_, addr));
        p = q + 1;
        return true;
    }

    // A bare http:// or https:// address, up to white space, ')', '>' or '」', without
    // trailing ',', '.', '、' or '。'.
    bool bare_address(size_t& p) {
        if (!starts_with_web_scheme_any_case(s_, p)) return false;
        const size_t n = s_.size();
        size_t e = p;
        uint64_t chars = 0;
        while (e < n) {
            const unsigned char b = static_cast<unsigned char>(s_[e]);
            size_t len = 1;
            if (b == ')' || b == '>') break;
            if (is_white_space_at(s_, e, len)) break;
            if (b == 0xE3 && e + 2 < n && s_[e + 1] == '\x80' && s_[e + 2] == '\x8D') break;  // 」
            e = next_char(s_, e);
            ++chars;
        }
        add_work(e - p);
        charge(budget_, chars);
        while (e > p) {
            const char last = s_[e - 1];
            if (last == ',' || last == '.') {
                --e;
            } else if (e - p >= 3 && s_[e - 3] == '\xE3' && s_[e - 2] == '\x80' &&
                       (s_[e - 1] == '\x81' || s_[e - 1] == '\x82')) {  // 、 or 。
                e -= 3;
            } else {
                break;
            }
        }
        if (e - p <= 8) return false;
        emit(p, e, address_link(arena_, s_.substr(p, e - p)));
        p = e;
        return true;
    }

    std::string_view s_;
    unsigned depth_;
    uint64_t& budget_;
    MarkdownArena& arena_;
    std::vector<Inline>& out_;  // nodes of this level from base_ on are this parse's
    std::string& buf_;          // the gathered text once an escape split it
    size_t base_;
    size_t run_ = 0;         // start of plain bytes not yet added to the gathered text
    size_t text_begin_ = 0;  // the gathered text while it is one run of the source
    size_t text_end_ = 0;
    bool split_ = false;     // the gathered text is in buf_
};

void append_plain(const Inlines& inlines, std::string& out) {
    for (const Inline& node : inlines) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Code>) {
                    out += v.text;
                } else if constexpr (std::is_same_v<T, Inline::Image>) {
                    out += v.alt;
                } else {
                    append_plain(v.children, out);
                }
            },
            node.value);
    }
}

}  // namespace

uint64_t inline_budget_for(std::string_view text) {
    const uint64_t len = text.size();
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t scaled = len > max / 24 ? max : len * 24;
    return std::max<uint64_t>(4096, scaled);
}

Inlines parse_inlines(std::string_view text, unsigned depth, uint64_t& budget, MarkdownArena& arena) {
    if (depth >= MAX_INLINE_DEPTH || budget == 0) return one_text(arena, text);
    add_work(text.size());
    charge(budget, count_chars(text));
    const size_t first = skip_plain(text.data(), 0, text.size());
    if (budget != 0 && first == text.size()) {
        // Nothing that a rule could apply to: the whole text is one Text.
        return one_text(arena, text);
    }
    return InlineParser(text, depth, budget, arena).run(first);
}

std::string_view split_link_title(std::string_view destination) {
    const size_t at = destination.find(" \"");
    return at == std::string_view::npos ? destination : destination.substr(0, at);
}

std::string inline_plain_text(const Inlines& inlines) {
    std::string out;
    append_plain(inlines, out);
    return out;
}

uint64_t markdown_work_count() { return md_scan::work_counter; }
void reset_markdown_work_count() { md_scan::work_counter = 0; }
