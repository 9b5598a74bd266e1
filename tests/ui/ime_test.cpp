/*
 * Tests how input method editing events build the composition state. ime_apply_editing takes each
 * event in one of two forms: the piece form, where a long preedit arrives split and is joined by
 * character offset, or the whole form, which carries the full text with a cursor and a converted
 * segment. Each case feeds its events in order to a fresh ImeState and checks the composition,
 * cursor and segment length. A separate test shows an empty event also forgets the owning field.
 */
#include "ui/ime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Seventeen kana: 51 bytes, which SDL without extended text sends as a piece of ten (30 bytes,
// the most whole characters under 32) at offset 0 and a piece of seven at offset 10.
const std::string KANA17 = "にほんごのにゅうりょくのてすとです";
const std::string FIRST10 = "にほんごのにゅうりょ";
const std::string LAST7 = "くのてすとです";

// In piece form an event holds text, character start and character length; in whole form it holds
// text, cursor and segment length, with -1 meaning none.
struct EditingCase {
    const char* name;
    ImeEventForm form;
    std::vector<ImeEditing> events;
    std::string composition;
    int cursor;
    int segment_length;
};

}  // namespace

TEST(Ime, EditingEventsGiveTheWholeCompositionItsCursorAndSegment) {
    // Cursor and segment length count characters: 17 kana give a cursor of 17, not 51.
    const std::vector<EditingCase> cases = {
        {"a short preedit in one piece", ImeEventForm::Pieces, {{"きょう", 0, 3}}, "きょう", 3, 0},
        {"a long preedit in two pieces", ImeEventForm::Pieces, {{FIRST10, 0, 10}, {LAST7, 10, 7}}, KANA17, 17, 0},
        {"a new preedit replaces the pieces before it",
         ImeEventForm::Pieces,
         {{FIRST10, 0, 10}, {LAST7, 10, 7}, {"にほ", 0, 2}},
         "にほ",
         2,
         0},
        {"an empty piece clears it", ImeEventForm::Pieces, {{FIRST10, 0, 10}, {LAST7, 10, 7}, {"", 0, 0}}, "", 0, 0},
        {"the extended event carries the whole text and its cursor",
         ImeEventForm::Whole,
         {{KANA17, 17, -1}},
         KANA17,
         17,
         0},
        {"a cursor inside the composition", ImeEventForm::Whole, {{KANA17, 4, -1}}, KANA17, 4, 0},
        {"a converted segment", ImeEventForm::Whole, {{"日本語の入力", 3, 1}}, "日本語の入力", 3, 1},
        {"no cursor: at the end", ImeEventForm::Whole, {{"きょう", -1, -1}}, "きょう", 3, 0},
        {"a cursor past the end is kept at the end", ImeEventForm::Whole, {{"きょう", 9, -1}}, "きょう", 3, 0},
        {"a segment running past the end is cut", ImeEventForm::Whole, {{"きょう", 2, 5}}, "きょう", 2, 1},
        {"an empty event clears it", ImeEventForm::Whole, {{KANA17, 3, 2}, {"", 0, 0}}, "", 0, 0},
    };
    for (const EditingCase& c : cases) {
        ImeState s;
        for (const ImeEditing& e : c.events) ime_apply_editing(s, e, c.form);
        EXPECT_EQ(s.composition, c.composition) << c.name;
        EXPECT_EQ(s.cursor, c.cursor) << c.name;
        EXPECT_EQ(s.segment_length, c.segment_length) << c.name;
    }
}

TEST(Ime, AnEmptyEventForgetsTheFieldTheCompositionBelongedTo) {
    ImeState s;
    ime_apply_editing(s, {"にほ", 2, -1}, ImeEventForm::Whole);
    s.owner = 42;
    ime_apply_editing(s, {"", 0, 0}, ImeEventForm::Whole);
    EXPECT_EQ(s.owner, 0u);
}
