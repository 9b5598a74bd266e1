#pragma once
// User-perceived characters made of several code points, for the tests that keep the caret and
// deletion on their boundaries (the text helpers, the note editor, the one-line fields).
#include <string>
#include <vector>

struct GraphemeCase {
    const char* name;
    std::string cluster;  // one extended grapheme cluster of several code points
};

inline const std::vector<GraphemeCase>& grapheme_cases() {
    static const std::vector<GraphemeCase> cases = {
        {"skin tone", "\U0001F44D\U0001F3FD"},                                       // 👍🏽
        {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},                // 👨‍👩‍👧
        {"flag", "\U0001F1EF\U0001F1F5"},                                            // 🇯🇵
        {"combining marks", "e\u0323\u0302"},                                        // ệ
        {"Devanagari vowel sign", "\u0915\u093F"},                                   // कि
        {"Hangul jamo", "\u1112\u1161\u11AB"},                                       // 한 as L V T
        {"keycap", "#\uFE0F\u20E3"},                                                 // #️⃣
        {"CR LF", "\r\n"},
    };
    return cases;
}
