/*
 * tokenize first turns the whole source into a flat list of tokens, each tagged with the line it
 * starts on. find_looked_up_texts then walks that list: at each `name(` it splits the arguments at
 * top-level commas and looks for arguments that are exactly one string token, and it also matches
 * `? "a" : "b"` directly. has_japanese decides which side of a pair is Japanese. Only lookup calls
 * take their pair by position alone.
 */
#pragma once
// A small C++ scanner that finds the interface texts a source file holds as pairs: calls of tr,
// tr_fmt and lookup_translation whose text arguments are string literals, and, written any other
// way, a Japanese literal followed by a non-Japanese one as neighbouring arguments of a call
// (helpers that wrap the lookup) or as the two branches of `?:`. Comments, character literals
// and digit separators are skipped; adjacent literals are joined; escapes and raw strings are
// decoded to the bytes the compiler makes of them.
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_cat.hpp"

// ja and en hold decoded, joined literal text. line is the call name's line for lookups and the
// Japanese literal's line otherwise.
struct FoundText {
    std::string function;  // the called name, or "?:" for a conditional
    std::string ja;
    std::string en;
    int line = 0;
    bool lookup = false;  // through tr, tr_fmt or lookup_translation
};

namespace source_scan {

// Other holds character literals, so a quote inside one (for example '"') never opens a string,
// and a character literal between two strings stops them being joined.
struct Token {
    enum Kind { Ident, String, Punct, Other } kind;
    std::string text;  // identifier, decoded string or punctuation character
    int line;
};

// Bytes from 0x80 up count as identifier characters, so a UTF-8 name stays one word. Digits count
// as well, so numbers come out as Ident tokens.
inline bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Encodes one code point as UTF-8, for example 0x3042 becomes E3 81 82: 0xE0|3, then 0x80|0x01,
// then 0x80|0x02.
inline void append_code_point(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// True when the text holds kana, CJK ideographs, CJK punctuation or full-width forms.
inline bool has_japanese(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t cp = b;
        size_t n = 1;
        if (b >= 0xF0 && i + 3 < s.size()) {
            cp = (uint32_t(b & 0x07) << 18) | (uint32_t(s[i + 1] & 0x3F) << 12) | (uint32_t(s[i + 2] & 0x3F) << 6) | uint32_t(s[i + 3] & 0x3F);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < s.size()) {
            cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | uint32_t(s[i + 2] & 0x3F);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < s.size()) {
            cp = (uint32_t(b & 0x1F) << 6) | uint32_t(s[i + 1] & 0x3F);
            n = 2;
        }
        if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) return true;
        i += n;
    }
    return false;
}

// Returns -1 for any other character, which ends the digit loops of the escape decoding.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    // A literal directly after a string token is appended to it and keeps the first literal's
    // line, so "保存" "しました" becomes one text.
    auto push_string = [&](std::string text, int at) {
        if (!out.empty() && out.back().kind == Token::String) {
            out.back().text += text;  // adjacent literals are one text
        } else {
            out.push_back({Token::String, std::move(text), at});
        }
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++line;
            i += 2;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // An unclosed block comment takes the rest of the source; its newlines are still
            // counted so later tokens keep their lines.
            size_t end = s.find("*/", i + 2);
            end = end == std::string_view::npos ? s.size() : end + 2;
            for (size_t k = i; k < end; ++k) line += s[k] == '\n';
            i = end;
        } else if (ident_char(c)) {
            size_t start = i;
            // For a token starting with a digit, `'`, `.` and a sign after e, E, p or P belong to
            // the number, so 1'000 and 1.5e-3 are one token and the `'` never starts a character
            // literal.
            while (i < s.size() && (ident_char(s[i]) ||
                                    // digit separators and exponent signs belong to numbers
                                    ((s[start] >= '0' && s[start] <= '9') &&
                                     (s[i] == '\'' || s[i] == '.' ||
                                      ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E' ||
                                                                       s[i - 1] == 'p' || s[i - 1] == 'P'))))))
                ++i;
            std::string word(s.substr(start, i - start));
            // An encoding prefix directly before a quote is dropped instead of becoming an
            // identifier, so u8"x" is read as the plain string "x".
            const bool prefix = word == "R" || word == "u8" || word == "u" || word == "U" || word == "L" ||
                                word == "u8R" || word == "uR" || word == "UR" || word == "LR";
            if (prefix && i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                if (word.back() == 'R' && s[i] == '"') {
                    // Raw string: R"delim( ... )delim"
                    const int at = line;
                    // Without a `(` or without the matching close, tokenizing stops and returns
                    // the tokens read so far.
                    size_t open = s.find('(', i + 1);
                    if (open == std::string_view::npos) break;
                    // For R"x(a)x" the close is )x" and the body is a.
                    std::string close = cat({")", s.substr(i + 1, open - i - 1), "\""});
                    size_t end = s.find(close, open + 1);
                    if (end == std::string_view::npos) break;
                    std::string body(s.substr(open + 1, end - open - 1));
                    // Newlines inside the raw body are counted so tokens after it keep the right
                    // line.
                    for (char b : body) line += b == '\n';
                    push_string(std::move(body), at);
                    i = end + close.size();
                }
                continue;  // an ordinary literal follows and is read next
            }
            out.push_back({Token::Ident, std::move(word), line});
        } else if (c == '"' || c == '\'') {
            const char quote = c;
            const int at = line;
            std::string text;
            ++i;
            // A literal ends at its quote or at the end of the line.
            while (i < s.size() && s[i] != quote && s[i] != '\n') {
                if (s[i] != '\\' || i + 1 >= s.size()) {
                    text.push_back(s[i++]);
                    continue;
                }
                char e = s[i + 1];
                i += 2;
                switch (e) {
                case 'n': text.push_back('\n'); break;
                case 't': text.push_back('\t'); break;
                case 'r': text.push_back('\r'); break;
                case 'a': text.push_back('\a'); break;
                case 'b': text.push_back('\b'); break;
                case 'f': text.push_back('\f'); break;
                case 'v': text.push_back('\v'); break;
                case '\n': ++line; break;  // line continuation
                // Reads every hex digit that follows and keeps the low eight bits, for example
                // \x41 gives 'A'.
                case 'x': {
                    unsigned v = 0;
                    while (i < s.size() && hex_value(s[i]) >= 0) v = v * 16 + unsigned(hex_value(s[i++]));
                    text.push_back(char(v));
                    break;
                }
                case 'u':
                case 'U': {
                    const size_t n = e == 'u' ? 4 : 8;
                    uint32_t cp = 0;
                    for (size_t k = 0; k < n && i < s.size() && hex_value(s[i]) >= 0; ++k) cp = cp * 16 + uint32_t(hex_value(s[i++]));
                    append_code_point(text, cp);
                    break;
                }
                default:
                    // Up to three octal digits: \101 gives 'A' and \0 gives a NUL byte.
                    if (e >= '0' && e <= '7') {
                        unsigned v = unsigned(e - '0');
                        for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + unsigned(s[i++] - '0');
                        text.push_back(char(v));
                    } else {
                        text.push_back(e);  // \\ \" \' \?
                    }
                }
            }
            ++i;  // closing quote
            // Character literals become Other tokens, so they are never joined to strings or taken
            // as texts.
            if (quote == '"') push_string(std::move(text), at);
            else out.push_back({Token::Other, std::move(text), at});
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else {
            // Every other character is its own one-character token, so `::` and `->` are two
            // tokens each.
            out.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

}  // namespace source_scan

// Every literal (Japanese, English) pair in one source text.
inline std::vector<FoundText> find_looked_up_texts(std::string_view source) {
    using source_scan::Token;
    using source_scan::has_japanese;
    const std::vector<Token> toks = source_scan::tokenize(source);
    std::vector<FoundText> found;
    // Bounds-checked, so lookahead past the end simply fails to match.
    auto is_punct = [&](size_t k, char c) { return k < toks.size() && toks[k].kind == Token::Punct && toks[k].text[0] == c; };
    for (size_t i = 0; i + 1 < toks.size(); ++i) {
        const Token& t = toks[i];
        // cond ? "日本語" : "English"
        if (is_punct(i, '?') && i + 3 < toks.size() && toks[i + 1].kind == Token::String && is_punct(i + 2, ':') &&
            toks[i + 3].kind == Token::String && has_japanese(toks[i + 1].text) && !has_japanese(toks[i + 3].text)) {
            found.push_back({"?:", toks[i + 1].text, toks[i + 3].text, toks[i + 1].line, false});
            continue;
        }
        // Any identifier followed by `(` is treated as a call, including keywords such as if and
        // macro uses.
        if (t.kind != Token::Ident || !is_punct(i + 1, '(')) continue;
        // Split the arguments at top-level commas.
        std::vector<std::vector<const Token*>> args(1);
        int depth = 0;
        size_t k = i + 2;
        for (; k < toks.size(); ++k) {
            const Token& a = toks[k];
            if (a.kind == Token::Punct) {
                const char p = a.text[0];
                if (p == '(' || p == '[' || p == '{') ++depth;
                if (p == ')' || p == ']' || p == '}') {
                    // A closing bracket of any kind at depth zero ends the argument list.
                    if (depth == 0) break;
                    --depth;
                }
                if (p == ',' && depth == 0) {
                    args.emplace_back();
                    continue;
                }
                // '<' and '>' are left alone: they may be comparisons.
            }
            args.back().push_back(&a);
        }
        // A call left open at the end of the source is skipped.
        if (k >= toks.size()) continue;
        // The argument must be exactly one string token, so "x" + y or ("x") does not count.
        auto literal_at = [&](size_t n) -> const Token* {
            if (n >= args.size() || args[n].size() != 1 || args[n][0]->kind != Token::String) return nullptr;
            return args[n][0];
        };
        size_t first_text = SIZE_MAX;
        // tr and tr_fmt take the pair as their first two arguments and lookup_translation as its
        // second and third. These pairs are recorded without checking the script of either text.
        if (t.text == "tr" || t.text == "tr_fmt") first_text = 0;
        else if (t.text == "lookup_translation") first_text = 1;
        if (first_text != SIZE_MAX) {
            const Token* ja = literal_at(first_text);
            const Token* en = literal_at(first_text + 1);
            if (ja && en) found.push_back({t.text, ja->text, en->text, t.line, true});
            // A lookup call whose arguments are not literals is not searched for neighbouring
            // pairs.
            continue;
        }
        // Any other call: neighbouring literal arguments that look like a pair.
        for (size_t n = 0; n + 1 < args.size(); ++n) {
            const Token* ja = literal_at(n);
            const Token* en = literal_at(n + 1);
            if (ja && en && has_japanese(ja->text) && !has_japanese(en->text)) {
                found.push_back({t.text, ja->text, en->text, ja->line, false});
            }
        }
    }
    return found;
}
