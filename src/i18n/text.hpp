#pragma once
// Interface texts: every text is written in the code as a (Japanese, English) pair of string
// literals and looked up in the current interface language.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/display_text.hpp"

// A string literal. The constructor is consteval, so only texts with static storage (the
// catalogue's literals) can be looked up, and the shaped-text cache can key on their address.
struct TextLiteral {
    const char* text;
    consteval TextLiteral(const char* literal) : text(literal) {}
};

// One placeholder value for tr_fmt and fill_placeholders: a text or a number.
struct TrArg {
    std::string_view name;
    std::string value;
    TrArg(std::string_view n, std::string_view v) : name(n), value(v) {}
    TrArg(std::string_view n, const std::string& v) : name(n), value(v) {}
    TrArg(std::string_view n, const char* v) : name(n), value(v) {}
    TrArg(std::string_view n, long long v) : name(n), value(std::to_string(v)) {}
    TrArg(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
    TrArg(std::string_view n, unsigned v) : name(n), value(std::to_string(v)) {}
    TrArg(std::string_view n, unsigned long v) : name(n), value(std::to_string(v)) {}
    TrArg(std::string_view n, unsigned long long v) : name(n), value(std::to_string(v)) {}
};

// The pair's text in language `lang` (unshaped): one of the inputs or a translation.
std::string_view lookup_translation(uint8_t lang, std::string_view ja, std::string_view en);
// The pair's text in the current language, ready to draw: shaped where the script needs it;
// valid for the whole run.
DisplayView tr(TextLiteral ja, TextLiteral en);
// As tr, for a pair held in a constant table (both views must point into string literals,
// since the shaped text is kept by the looked-up text's address).
DisplayView tr_static(std::string_view ja, std::string_view en);
// As tr, with `{name}` placeholders filled before the text is shaped; a fresh text, never cached.
DisplayText tr_fmt(TextLiteral ja, TextLiteral en, std::initializer_list<TrArg> args);
// The pair's text in the current language as written (unshaped), for texts that are put
// together with others before they are shown (messages with a cause), written to files or
// printed on the command line.
std::string_view tr_plain(TextLiteral ja, TextLiteral en);
// As tr_plain, with `{name}` placeholders filled.
std::string tr_plain_fmt(TextLiteral ja, TextLiteral en, std::initializer_list<TrArg> args);
// A text put together from tr_plain texts and other values (a message and its cause), ready to
// draw as tr_fmt's texts are.
DisplayText shown_as_interface_text(std::string_view text);
// Fills `{name}` placeholders of an already looked-up text; `{{` and `}}` are literal braces.
std::string fill_placeholders(std::string_view templ, std::initializer_list<TrArg> args);

// A path or file name as one left-to-right piece inside text that is shaped afterwards: enclosed
// in a left-to-right isolate (U+2066 … U+2069), each name between its slashes in one of its own,
// and followed by a left-to-right mark, so that the text's direction neither moves its slashes
// and dots nor the order of its folders, nor parts it from a left-to-right text it continues (the
// ".trash/" before a file name).
std::string ltr_isolate(std::string_view path);
// ltr_isolate for a placeholder value of tr_fmt: only when the filled text will be shaped (the
// interface is written right to left, or the path holds characters that need shaping); else the
// path as it is, since unshaped text would draw the marks.
std::string isolated_path(std::string_view path);

struct LocalizedVariant {
    std::string_view code;
    std::string_view text;
};
// The variant for the current language's code, else the "en" one, else the first.
std::string_view pick_localized(std::initializer_list<LocalizedVariant> variants);
