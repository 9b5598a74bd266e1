#include "editor/text_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/grapheme_cases.hpp"
#include "text/grapheme.hpp"
#include "text/text_diff.hpp"
#include "text/utf8.hpp"

namespace {
// Every character one unit wide (a tab four).
const CharWidth UNIT([](char32_t) { return 1.0f; });

// A text with its editor state, worked on frame by frame as the interface does. In the
// notation of `set` and `marked`, "^" marks the selection's anchor and "|" the cursor (a lone
// "|" is a cursor without selection).
struct Editor {
    std::string text;
    EditorState st;
    double now = 0;
    float wrap = 80;
    UndoLimits limits;
    bool outside_change = false;  // the last frame found a change made from outside

    explicit Editor(std::string_view marked_text = "|") {
        set(marked_text);
        frame([](EditorModel&) {});
    }
    void set(std::string_view marked_text) {
        text.clear();
        size_t anchor = std::string::npos, cursor = 0;
        for (char c : marked_text) {
            if (c == '^') anchor = text.size();
            else if (c == '|') cursor = text.size();
            else text.push_back(c);
        }
        st.cursor = cursor;
        st.anchor = anchor == std::string::npos ? cursor : anchor;
    }
    std::string marked() const {
        std::string out = text;
        if (st.anchor == st.cursor) return out.insert(st.cursor, "|");
        if (st.anchor > st.cursor) return out.insert(st.anchor, "^").insert(st.cursor, "|");
        return out.insert(st.cursor, "|").insert(st.anchor, "^");
    }
    // One frame at `now`, then the clock moves on by `dt` seconds.
    void frame(const std::function<void(EditorModel&)>& work, double dt = 1.0 / 60) {
        EditorModel m(text, st, UNIT, wrap, 13.0f, now, limits);
        outside_change = m.take_outside_change();
        m.ensure_layout();
        work(m);
        m.end_frame();
        now += dt;
    }
    // Frames without input until `seconds` have passed.
    void wait(double seconds) {
        const double until = now + seconds;
        while (now < until) frame([](EditorModel&) {});
    }
    void type(std::string_view s) {
        frame([&](EditorModel& m) { m.insert_text(s); });
    }
    bool undo() {
        bool done = false;
        frame([&](EditorModel& m) { done = m.undo(); });
        return done;
    }
    bool redo() {
        bool done = false;
        frame([&](EditorModel& m) { done = m.redo(); });
        return done;
    }
    std::vector<std::pair<size_t, size_t>> line_spans() const {
        std::vector<std::pair<size_t, size_t>> out;
        for (const auto& l : st.lines) out.emplace_back(l.start, l.end);
        return out;
    }
    std::vector<std::pair<size_t, size_t>> full_layout_spans() const {
        std::vector<VisualLine> lines;
        layout_all(text, wrap, UNIT, lines);
        std::vector<std::pair<size_t, size_t>> out;
        for (const auto& l : lines) out.emplace_back(l.start, l.end);
        return out;
    }
};

struct CommandCase {
    const char* name;
    const char* before;
    std::function<void(EditorModel&)> command;
    const char* after;
};

void run_cases(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        Editor e(c.before);
        e.wrap = 8;
        e.frame([](EditorModel&) {});  // lays out again at the narrow width
        e.frame(c.command);
        EXPECT_EQ(e.marked(), c.after) << c.name;
        EXPECT_EQ(e.line_spans(), e.full_layout_spans()) << c.name;
    }
}
}  // namespace

TEST(EditorModel, EditsReplaceTheSelectionAndKeepTheLayout) {
    using M = EditorModel;
    run_cases({
        {"insert", "hello|", [](M& m) { m.insert_text("!"); }, "hello!|"},
        {"insert over a selection", "he^llo|", [](M& m) { m.insert_text("X"); }, "heX|"},
        {"insert a line feed", "one two| three", [](M& m) { m.insert_text("\n"); }, "one two\n| three"},
        {"typed control characters dropped", "x|", [](M& m) { m.type_characters(U"a\x01\x7f\n\tb"); }, "xab|"},
        {"backspace", "ab|c", [](M& m) { m.delete_backward(false); }, "a|c"},
        {"backspace a whole code point", "日本|語", [](M& m) { m.delete_backward(false); }, "日|語"},
        {"backspace at the start", "|abc", [](M& m) { m.delete_backward(false); }, "|abc"},
        {"backspace a word", "alpha beta|", [](M& m) { m.delete_backward(true); }, "alpha |"},
        {"backspace a selection", "a^bc|d", [](M& m) { m.delete_backward(true); }, "a|d"},
        {"delete", "ab|c", [](M& m) { m.delete_forward(false); }, "ab|"},
        {"delete a whole code point", "a|日本", [](M& m) { m.delete_forward(false); }, "a|本"},
        {"delete at the end", "abc|", [](M& m) { m.delete_forward(false); }, "abc|"},
        {"delete a word and its blanks", "|alpha  beta", [](M& m) { m.delete_forward(true); }, "|beta"},
        {"delete a selection", "|one^ two", [](M& m) { m.delete_forward(false); }, "| two"},
        {"paste keeps line breaks as LF", "x|", [](M& m) { m.paste("a\r\nb\rc"); }, "xa\nb\nc|"},
        {"paste replaces invalid bytes", "x|", [](M& m) { m.paste("\xff"); }, "x\xEF\xBF\xBD|"},
        {"paste of nothing", "^ab|", [](M& m) { m.paste(""); }, "^ab|"},
    });
}

TEST(EditorModel, CursorMovesAndSelection) {
    using M = EditorModel;
    run_cases({
        {"left", "ab|c", [](M& m) { m.move_left(false, false); }, "a|bc"},
        {"left over a code point", "日本|", [](M& m) { m.move_left(false, false); }, "日|本"},
        {"left collapses a selection to its start", "ab^cd|", [](M& m) { m.move_left(false, false); }, "ab|cd"},
        {"shift+left extends", "abc|d", [](M& m) { m.move_left(false, true); }, "ab|c^d"},
        {"word left", "alpha beta, gamma|", [](M& m) { m.move_left(true, false); }, "alpha beta, |gamma"},
        {"word left over punctuation", "alpha beta, |gamma", [](M& m) { m.move_left(true, false); },
         "alpha beta|, gamma"},
        {"right collapses a selection to its end", "a|bc^d", [](M& m) { m.move_right(false, false); }, "abc|d"},
        {"shift+right extends", "a|bc", [](M& m) { m.move_right(false, true); }, "a^b|c"},
        {"word right", "|alpha beta", [](M& m) { m.move_right(true, false); }, "alpha |beta"},
        {"right at the end", "ab|", [](M& m) { m.move_right(false, false); }, "ab|"},
        // "aaaa bbbb cccc" wraps at 8 into "aaaa ", "bbbb ", "cccc".
        {"home of the visual line", "aaaa bbb|b cccc", [](M& m) { m.move_home(false, false); }, "aaaa |bbbb cccc"},
        {"end of the visual line", "aaaa b|bbb cccc", [](M& m) { m.move_end(false, true); }, "aaaa b^bbb |cccc"},
        {"ctrl+home", "aaaa bb|bb cccc", [](M& m) { m.move_home(true, false); }, "|aaaa bbbb cccc"},
        {"ctrl+end", "aaaa bb|bb cccc", [](M& m) { m.move_end(true, false); }, "aaaa bbbb cccc|"},
        {"down a visual line", "aa|aa bbbb cccc", [](M& m) { m.move_lines(1, false); }, "aaaa bb|bb cccc"},
        {"up from the first line", "aa|aa bbbb", [](M& m) { m.move_lines(-1, true); }, "|aa^aa bbbb"},
        {"a page past the end", "a|a\nbb\ncc", [](M& m) { m.move_lines(20, false); }, "aa\nbb\ncc|"},
        {"select all", "a|bc", [](M& m) { m.select_all(); }, "^abc|"},
        {"word at a position", "alpha beta gamma|", [](M& m) { m.select_word_at(7); }, "alpha ^beta| gamma"},
        {"logical line of a wrapped line", "aaaa bbbb cccc\nnext|", [](M& m) { m.select_line_at(7); },
         "^aaaa bbbb cccc\n|next"},
        {"last line without a line feed", "x\nlast|", [](M& m) { m.select_line_at(3); }, "x\n^last|"},
    });
}

// In a text whose lines end in CR LF the pair is one line end: the caret never stands between
// its two characters, and one key goes over or takes out both.
TEST(EditorModel, CarriageReturnLineFeedIsOneLineEnd) {
    using M = EditorModel;
    run_cases({
        {"end stops before the line end", "body|line\r\nsecond\r\n", [](M& m) { m.move_end(false, false); },
         "bodyline|\r\nsecond\r\n"},
        {"typing at the end of a line", "bodyline\r\n|second\r\n",
         [](M& m) {
             m.move_left(false, false);
             m.type_characters(U"x");
         },
         "bodylinex|\r\nsecond\r\n"},
        {"right over the line end", "ab|\r\ncd", [](M& m) { m.move_right(false, false); }, "ab\r\n|cd"},
        {"left over the line end", "ab\r\n|cd", [](M& m) { m.move_left(false, false); }, "ab|\r\ncd"},
        {"shift+right selects the line end whole", "ab|\r\ncd", [](M& m) { m.move_right(false, true); },
         "ab^\r\n|cd"},
        {"backspace joins the lines", "ab\r\n|cd", [](M& m) { m.delete_backward(false); }, "ab|cd"},
        {"delete joins the lines", "ab|\r\ncd", [](M& m) { m.delete_forward(false); }, "ab|cd"},
        {"down keeps the column", "ab|cd\r\nef\r\nghij", [](M& m) { m.move_lines(1, false); },
         "abcd\r\nef|\r\nghij"},
        {"up to a shorter line stops before its line end", "ab\r\nabc|d", [](M& m) { m.move_lines(-1, false); },
         "ab|\r\nabcd"},
        {"word right to the next line", "ab|\r\ncd", [](M& m) { m.move_right(true, false); }, "ab\r\n|cd"},
        {"word left to the line before", "ab\r\n|cd", [](M& m) { m.move_left(true, false); }, "|ab\r\ncd"},
        {"a lone carriage return is a character", "ab|\rcd", [](M& m) { m.move_right(false, false); }, "ab\r|cd"},
        {"paste ends its lines as the text does", "ab|\r\ncd",
         [](M& m) { m.paste("x\ny\r\nz"); }, "abx\r\ny\r\nz|\r\ncd"},
        {"paste into an LF text", "ab|\ncd", [](M& m) { m.paste("x\r\ny"); }, "abx\ny|\ncd"},
        {"triple click takes the line with its line end", "ab\r\ncd|", [](M& m) { m.select_line_at(1); },
         "^ab\r\n|cd"},
        {"double click on the line end selects nothing", "ab\r\ncd|", [](M& m) { m.select_word_at(2); },
         "ab|\r\ncd"},
    });
}

// A position kept from an earlier text that now falls between CR and LF moves before the pair.
TEST(EditorModel, APositionInsideCarriageReturnLineFeedMovesBeforeIt) {
    Editor e("ab\r\ncd|");
    e.st.cursor = e.st.anchor = 3;
    e.frame([](EditorModel&) {});
    EXPECT_EQ(e.marked(), "ab|\r\ncd");
    // The first line ends before its carriage return.
    ASSERT_EQ(e.st.lines.size(), 2u);
    EXPECT_EQ(e.st.lines[0].end, 2u);
    EXPECT_EQ(e.st.lines[1].start, 4u);
}

TEST(EditorModel, UpAndDownKeepTheColumnAcrossAShortLine) {
    Editor e("abcd|ef\nab\nabcdef");
    e.frame([](EditorModel& m) { m.move_lines(1, false); });
    EXPECT_EQ(e.marked(), "abcdef\nab|\nabcdef");
    e.frame([](EditorModel& m) { m.move_lines(1, false); });
    EXPECT_EQ(e.marked(), "abcdef\nab\nabcd|ef");
    e.frame([](EditorModel& m) { m.move_left(false, false); });  // a sideways move forgets the column
    e.frame([](EditorModel& m) { m.move_lines(-2, false); });
    EXPECT_EQ(e.marked(), "abc|def\nab\nabcdef");
}

TEST(EditorModel, WordBoundsForADoubleClick) {
    struct Case {
        const char* text;
        size_t pos;
        std::pair<size_t, size_t> bounds;
    };
    for (const Case& c : {Case{"alpha beta", 7, {6, 10}}, Case{"alpha beta", 5, {5, 6}}, Case{"a   b", 2, {1, 4}},
                          Case{"x, y", 1, {1, 2}}, Case{"ab\ncd", 2, {2, 2}}, Case{"ab \ncd", 2, {2, 3}},
                          Case{"日本語 text", 3, {0, 9}}, Case{"abc", 9, {0, 3}}, Case{"", 0, {0, 0}}}) {
        EXPECT_EQ(word_bounds(c.text, c.pos), c.bounds) << c.text << " at " << c.pos;
    }
}

TEST(EditorModel, ClicksCountToTripleThenStartAgain) {
    Editor e;
    std::vector<int> counts;
    auto press = [&](float x, float y, double after) {
        e.now += after;
        e.frame([&](EditorModel& m) { counts.push_back(m.count_click(x, y, 0.3)); }, 0);
    };
    press(10, 10, 1.0);
    press(11, 12, 0.1);
    press(10, 10, 0.1);
    press(10, 10, 0.1);  // a fourth click starts again
    press(20, 10, 0.1);  // elsewhere
    press(20, 10, 0.5);  // too late
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 1, 1}));
}

TEST(EditorModel, DraggingAfterADoubleClickKeepsTheFirstWord) {
    Editor e("|alpha beta gamma");
    e.frame([](EditorModel& m) {
        m.count_click(5, 5, 0.3);
        m.count_click(5, 5, 0.3);
        m.click(7, false);
    });
    EXPECT_EQ(e.marked(), "alpha ^beta| gamma");
    e.frame([](EditorModel& m) { m.drag_to(8); });  // inside the word: the word stays chosen
    EXPECT_EQ(e.marked(), "alpha ^beta| gamma");
    e.frame([](EditorModel& m) { m.drag_to(13); });  // forwards: to the pointer
    EXPECT_EQ(e.marked(), "alpha ^beta ga|mma");
    e.frame([](EditorModel& m) { m.drag_to(2); });  // backwards: to the start of the word there
    EXPECT_EQ(e.marked(), "|alpha beta^ gamma");
    e.frame([](EditorModel& m) { m.end_drag(); });
    EXPECT_FALSE(e.st.dragging);
}

// The word chosen by a double click was typed over while the button stayed down: the drag that
// follows, and a deletion in the same frame, keep to the new text and its character boundaries.
TEST(EditorModel, ADragAfterTheTextChangedStaysOnCharacterBoundaries) {
    const std::vector<size_t> drag_targets = {0, 1, 2, 3, 4, 5, 6};
    for (size_t target : drag_targets) {
        Editor e("|abc x");
        e.frame([](EditorModel& m) {
            m.count_click(5, 5, 0.3);
            m.count_click(5, 5, 0.3);
            m.click(1, false);
        });
        ASSERT_EQ(e.marked(), "^abc| x");
        e.type("\xC3\xA9\xC3\xA9");  // "éé" replaces the word: its end fell inside a character
        e.frame([&](EditorModel& m) {
            m.drag_to(std::min(target, e.text.size()));
            m.delete_backward(false);
        });
        EXPECT_TRUE(is_valid_utf8(e.text)) << target << ": " << e.text;
        EXPECT_FALSE(e.st.cursor < e.text.size() && (e.text[e.st.cursor] & 0xC0) == 0x80) << target;
        EXPECT_LE(std::max(e.st.cursor, e.st.anchor), e.text.size()) << target;
        // The word chosen is now the text typed over it: dragging within it deletes just that.
        if (target <= 4) {
            EXPECT_EQ(e.text, " x") << target;
        }
    }
}

TEST(EditorModel, ShiftClickMovesOnlyTheCursor) {
    Editor e("ab|cdef");
    e.frame([](EditorModel& m) {
        m.count_click(50, 5, 0.3);
        m.click(5, true);
    });
    EXPECT_EQ(e.marked(), "ab^cde|f");
}

TEST(EditorModel, TypingWithShortPausesIsOneUndoStep) {
    Editor e;
    e.type("a");
    e.wait(0.5);
    e.type("b");
    e.wait(0.7);
    e.type("c");
    e.wait(1.5);  // the pause records the step
    ASSERT_EQ(e.st.undo.size(), 1u);
    EXPECT_TRUE(e.undo());
    EXPECT_EQ(e.marked(), "|");
    EXPECT_FALSE(e.undo());
}

TEST(EditorModel, APauseSplitsStepsAndRedoRestoresThem) {
    Editor e;
    e.type("abc");
    e.wait(1.2);
    e.type("def");
    EXPECT_TRUE(e.undo());  // the open step is recorded first
    EXPECT_EQ(e.marked(), "abc|");
    EXPECT_TRUE(e.undo());
    EXPECT_EQ(e.marked(), "|");
    EXPECT_TRUE(e.redo());
    EXPECT_EQ(e.marked(), "abc|");
    EXPECT_TRUE(e.redo());
    EXPECT_EQ(e.marked(), "abcdef|");
    EXPECT_FALSE(e.redo());
    EXPECT_EQ(e.line_spans(), e.full_layout_spans());
}

TEST(EditorModel, SteadyTypingIsSplitAtTheLongestStep) {
    Editor e;
    for (int i = 0; i < 80; ++i) {
        e.type("x");
        e.wait(0.5);
    }
    // 40 seconds of typing, never idle for a second: a step at least every 30 seconds.
    e.undo();
    EXPECT_FALSE(e.text.empty());
    EXPECT_LT(e.text.size(), 80u);
}

TEST(EditorModel, OnlyTheNewestStepsAreKept) {
    Editor e;
    e.limits.max_steps = 3;
    for (const char* s : {"1", "2", "3", "4", "5"}) {
        e.type(s);
        e.wait(1.5);
    }
    EXPECT_TRUE(e.undo());
    EXPECT_TRUE(e.undo());
    EXPECT_TRUE(e.undo());
    EXPECT_FALSE(e.undo());
    EXPECT_EQ(e.text, "12");
}

TEST(EditorModel, ANewEditDropsTheRedoSteps) {
    Editor e;
    e.type("one");
    e.wait(1.5);
    e.undo();
    e.type("two");
    EXPECT_FALSE(e.redo());
    EXPECT_EQ(e.text, "two");
}

TEST(EditorModel, AnOutsideChangeIsOneUndoStepWithTheProgramsSelection) {
    Editor e;
    e.type("line");
    e.text = "# line\n";  // a formatting action between frames
    e.frame([&](EditorModel& m) {
        m.select_chars(2, 6);
        EXPECT_FALSE(m.changed());  // the program's change is not the user's edit
    });
    EXPECT_TRUE(e.outside_change);
    EXPECT_EQ(e.marked(), "# ^line|\n");
    EXPECT_EQ(e.line_spans(), e.full_layout_spans());
    ASSERT_EQ(e.st.undo.size(), 2u);  // the typing was closed first
    EXPECT_TRUE(e.undo());
    EXPECT_EQ(e.marked(), "line|");
    EXPECT_TRUE(e.redo());
    EXPECT_EQ(e.marked(), "# ^line|\n");
}

TEST(EditorModel, AnOutsideChangeBetweenCodePointsUndoesExactly) {
    Editor e("日本語|");
    e.text = "日木語";  // the same first and last bytes: the change is the whole middle character
    e.frame([](EditorModel&) {});
    ASSERT_EQ(e.st.undo.size(), 1u);
    EXPECT_EQ(e.st.undo[0].edits[0].removed, "本");
    EXPECT_EQ(e.st.undo[0].edits[0].inserted, "木");
    e.text = "x";  // shrinking under the cursor clamps it
    e.frame([](EditorModel&) {});
    EXPECT_EQ(e.marked(), "x|");
    e.undo();
    e.undo();
    EXPECT_EQ(e.text, "日本語");
}

// An emoji with a skin tone, a ZWJ family, a flag, a letter with its marks, Hangul jamo, a
// keycap and CR LF are each one character to the caret: arrows, clicks, drags, word jumps,
// wrapping and both deletions stop before or after one, never inside it.
TEST(EditorModel, CaretAndDeletionKeepToUserPerceivedCharacters) {
    for (const GraphemeCase& c : grapheme_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = "a" + c.cluster + "b";
        const size_t n = c.cluster.size();
        const std::vector<size_t> boundaries{0, 1, 1 + n, 2 + n};
        auto on_boundary = [&](size_t p) { return std::find(boundaries.begin(), boundaries.end(), p) != boundaries.end(); };

        Editor e;
        e.text = text;
        e.st = EditorState{};
        e.frame([](EditorModel&) {});
        std::vector<size_t> right{e.st.cursor}, left;
        for (int i = 0; i < 3; ++i) {
            e.frame([](EditorModel& m) { m.move_right(false, false); });
            right.push_back(e.st.cursor);
        }
        EXPECT_EQ(right, boundaries);
        for (int i = 0; i < 3; ++i) {
            e.frame([](EditorModel& m) { m.move_left(false, false); });
            left.insert(left.begin(), e.st.cursor);
        }
        left.push_back(text.size());
        EXPECT_EQ(left, boundaries);

        // Shift+Right from before it selects it whole; typing after it keeps it whole.
        e.st.cursor = e.st.anchor = 1;
        e.frame([](EditorModel& m) { m.move_right(false, true); });
        e.frame([&](EditorModel& m) { EXPECT_EQ(m.selected_text(), c.cluster); });
        e.frame([](EditorModel& m) { m.move_right(false, false); });
        e.type("Q");
        EXPECT_EQ(e.text, "a" + c.cluster + "Qb");

        for (const bool by_word : {false, true}) {
            Editor back;
            back.text = text;
            back.st.cursor = back.st.anchor = 1 + n;
            back.frame([by_word](EditorModel& m) { m.delete_backward(by_word); });
            if (!by_word) {
                EXPECT_EQ(back.text, "ab");
            }
            EXPECT_TRUE(back.text == "ab" || back.text == "b") << by_word << ": " << back.text;
            Editor fwd;
            fwd.text = text;
            fwd.st.cursor = fwd.st.anchor = 1;
            fwd.frame([by_word](EditorModel& m) { m.delete_forward(by_word); });
            if (!by_word) {
                EXPECT_EQ(fwd.text, "ab");
            }
            EXPECT_TRUE(fwd.text == "ab" || fwd.text == "a") << by_word << ": " << fwd.text;
        }

        // A click anywhere on the line, and a drag to any code point, lands between characters.
        Editor click;
        click.text = text;
        click.frame([](EditorModel&) {});
        for (float x = -0.5f; x < 10.0f; x += 0.25f) {
            click.frame([&](EditorModel& m) {
                const size_t p = m.pos_at(0, x);
                EXPECT_TRUE(on_boundary(p)) << "x " << x << " gives " << p;
                m.count_click(x, 0, 0.0);
                m.click(p, false);
            });
        }
        for (size_t raw = 0; raw <= text.size(); ++raw) {
            if (raw < text.size() && (static_cast<unsigned char>(text[raw]) & 0xC0) == 0x80) continue;
            click.frame([&](EditorModel& m) { m.drag_to(raw); });
            EXPECT_TRUE(on_boundary(click.st.cursor)) << raw << " gives " << click.st.cursor;
            // A position kept from elsewhere (an outside change) comes back to a boundary too.
            click.st.cursor = click.st.anchor = raw;
            click.frame([](EditorModel&) {});
            EXPECT_TRUE(on_boundary(click.st.cursor)) << raw;
            EXPECT_LE(click.st.cursor, raw);
        }

        // Word jumps over a line of them, and a double click in it.
        Editor words;
        words.text = "x " + c.cluster + c.cluster + " y";
        words.frame([](EditorModel&) {});
        GraphemeBreaks clusters(words.text);
        for (size_t i = 0; i < 6; ++i) {
            words.frame([](EditorModel& m) { m.move_right(true, false); });
            EXPECT_TRUE(clusters.is_boundary(words.st.cursor)) << words.st.cursor;
        }
        for (size_t i = 0; i < 6; ++i) {
            words.frame([](EditorModel& m) { m.move_left(true, false); });
            EXPECT_TRUE(clusters.is_boundary(words.st.cursor)) << words.st.cursor;
        }
        for (size_t p = 0; p < words.text.size(); ++p) {
            const auto [s, e2] = word_bounds(words.text, p);
            EXPECT_TRUE(clusters.is_boundary(s) && clusters.is_boundary(e2)) << p;
        }
    }
}

// A run of user-perceived characters with no place to break is cut at the width between two of
// them, also where one alone is wider than the line.
TEST(EditorLayout, ALineCutAtTheWidthKeepsCharactersWhole) {
    for (const GraphemeCase& c : grapheme_cases()) {
        if (c.cluster == "\r\n") continue;
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < 7; ++i) text += c.cluster;
        GraphemeBreaks clusters(text);
        for (float wrap : {1.0f, 2.0f, 3.5f, 5.0f}) {
            std::vector<VisualLine> lines;
            layout_all(text, wrap, UNIT, lines);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front().start, 0u);
            EXPECT_EQ(lines.back().end, text.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_TRUE(clusters.is_boundary(lines[i].start)) << wrap << ": line " << i;
                EXPECT_LT(lines[i].start, lines[i].end) << wrap << ": line " << i;
                if (i + 1 < lines.size()) {
                    EXPECT_EQ(lines[i].end, lines[i + 1].start);
                }
            }
        }
    }
}

TEST(EditorModel, SelectionInCharacters) {
    Editor e("a^日本|c");
    e.frame([](EditorModel& m) {
        EXPECT_EQ(m.selection_chars(), (std::pair<size_t, size_t>{1, 3}));
        EXPECT_EQ(m.selected_text(), "日本");
    });
}

TEST(EditorModel, PositionUnderAPointIsClampedToTheText) {
    Editor e("ab\ncd|");
    e.frame([](EditorModel& m) {
        EXPECT_EQ(m.pos_at(-2.0f, 1.2f), 1u);
        EXPECT_EQ(m.pos_at(1.5f, 0.7f), 4u);
        EXPECT_EQ(m.pos_at(9.0f, 40.0f), 5u);
    });
}

// A character first drawn before its glyph was in the font (with the fallback's width) is laid
// out again once the font has it: the widths' version is part of what the layout was made for.
TEST(EditorLayout, NewWidthsOfTheSameSizeLayTheTextOutAgain) {
    std::string text = "ab\xe5\xba\xad\xe5\xba\xad";  // "ab庭庭"
    EditorState st;
    auto lines_with = [&](float ideograph, uint64_t version) {
        const CharWidth width([ideograph](char32_t c) { return c < 0x80 ? 1.0f : ideograph; }, version);
        EditorModel m(text, st, width, 4.0f, 13.0f, 0.0, {});
        m.take_outside_change();
        m.ensure_layout();
        m.end_frame();
        return st.lines.size();
    };
    EXPECT_EQ(lines_with(1.0f, 1), 1u);  // the placeholder is one unit wide: "ab庭庭" fits in 4
    EXPECT_EQ(lines_with(2.0f, 2), 2u);  // the real glyph is two: "ab庭" then "庭"
}

// A long text is not compared with the shadow while it stays where the editor left it with as
// many bytes and no writer reported a change. Every other outside change is still seen: one that
// changes the size, a new buffer of the same size, and a change in place that its writer reports.
TEST(EditorModel, OutsideChangesOfALongTextAreSeen) {
    struct Case {
        const char* what;
        std::function<void(Editor&)> change;
    };
    const size_t mid = EditorModel::LONG_TEXT / 2;
    const Case cases[] = {
        {"an insertion", [&](Editor& e) { e.text.insert(mid, "# "); }},
        {"a removal", [&](Editor& e) { e.text.erase(mid, 3); }},
        {"a new buffer of the same size",
         [&](Editor& e) {
             std::string other = e.text;
             other[mid] = 'X';
             e.text = std::move(other);
         }},
        {"a reported change in place",
         [&](Editor& e) {
             e.text[mid] = 'X';
             e.st.written_outside = true;
         }},
    };
    for (const Case& c : cases) {
        Editor e;
        std::string line = "- [ ] a task on a line of its own\n";
        while (e.text.size() < EditorModel::LONG_TEXT + 100) e.text += line;
        e.frame([](EditorModel&) {});
        e.type("z");
        e.wait(0.2);
        ASSERT_FALSE(e.outside_change) << c.what;
        const std::string before = e.text;
        c.change(e);
        e.frame([](EditorModel&) {});
        EXPECT_TRUE(e.outside_change) << c.what;
        EXPECT_TRUE(e.st.shadow == e.text) << c.what;  // (long texts: not printed)
        EXPECT_EQ(e.line_spans(), e.full_layout_spans()) << c.what;
        EXPECT_FALSE(e.st.written_outside) << c.what;
        e.frame([](EditorModel&) {});
        EXPECT_FALSE(e.outside_change) << c.what;
        EXPECT_TRUE(e.undo()) << c.what;
        EXPECT_TRUE(e.text == before) << c.what;
    }
}

// Everything the editor works out step by step after an edit (the wrapped lines, the shadow it
// notices outside changes with, the selection in characters) equals the same worked out from
// the whole text: typing, deleting, pastes across lines, undo and redo, changes made from
// outside, at the start, the middle and the end of the text.
TEST(EditorModel, IncrementalWorkMatchesTheWholeComputation) {
    std::mt19937 rng(11);
    const char* pieces[] = {"a", "日本", "word ", "\n", "x y z ", "one\ntwo\n\nthree", "é", "\t"};
    Editor e("first line of the text\nsecond line\n\nlast|");
    e.wrap = 8;
    auto at = [&](int where) -> size_t {  // start, middle or end, on a character's first byte
        if (where == 0) return 0;
        if (where == 2) return e.text.size();
        size_t p = e.text.size() / 2;
        while (p > 0 && (static_cast<unsigned char>(e.text[p]) & 0xC0) == 0x80) --p;
        return p;
    };
    // Every revision's text, to check that the logged changes lead from each to the newest.
    std::map<uint64_t, std::string> seen{{e.st.revision, e.text}};
    auto check_log = [&](int step) {
        seen.emplace(e.st.revision, e.text);
        size_t followed = 0;
        for (const auto& [rev, old] : seen) {
            const std::optional<TextDiff> d = e.st.changes.since(rev, old.size(), e.st.revision);
            if (!d) continue;
            ++followed;
            std::string copy = old;
            apply_text_diff(copy, e.text, *d);
            ASSERT_EQ(copy, e.text) << "step " << step << " from revision " << rev;
        }
        // The revision before the newest one (once there is one) is always followed.
        ASSERT_GE(followed, std::min<size_t>(seen.size() - 1, 1)) << "step " << step;
    };
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(rng() % 8);
        const int where = static_cast<int>(rng() % 3);
        const char* piece = pieces[rng() % 8];
        e.frame([&](EditorModel& m) {
            switch (op) {
                case 0: {
                    const size_t c = byte_to_char(e.text, at(where));
                    m.select_chars(c, c);
                    m.insert_text(piece);
                    break;
                }
                case 1: m.paste(piece); break;
                case 2: m.delete_backward(rng() % 4 == 0); break;
                case 3: m.delete_forward(rng() % 4 == 0); break;
                case 4: m.undo(); break;
                case 5: m.redo(); break;
                case 6: {  // a selection across lines, then typing over it
                    const size_t a = byte_to_char(e.text, at(where)), b = byte_to_char(e.text, at((where + 1) % 3));
                    m.select_chars(std::min(a, b), std::max(a, b));
                    m.type_characters(U"z");
                    break;
                }
                default: m.move_left(false, false); break;
            }
        }, rng() % 3 == 0 ? 1.5 : 0.1);
        if (step % 7 == 3) {
            const size_t p = at(where);
            e.text.insert(p, "# ");  // a formatting action between frames
            e.frame([](EditorModel&) {});
            ASSERT_TRUE(e.outside_change) << "step " << step;
        }
        ASSERT_EQ(e.line_spans(), e.full_layout_spans()) << "step " << step;
        ASSERT_EQ(e.st.shadow, e.text) << "step " << step;
        check_log(step);
        e.frame([&](EditorModel& m) {
            const size_t lo = std::min(e.st.cursor, e.st.anchor), hi = std::max(e.st.cursor, e.st.anchor);
            EXPECT_EQ(m.selection_chars(), (std::pair<size_t, size_t>{byte_to_char(e.text, lo), byte_to_char(e.text, hi)}))
                << "step " << step;
        });
        ASSERT_FALSE(e.outside_change) << "step " << step;
    }
}

// Laid out again at another width, the same text keeps its revision (readers keep following it);
// a text changed from outside and laid out without being looked at first gets a new one, and the
// shadow takes it.
TEST(EditorModel, ALayoutAtAnotherWidthKeepsTheRevisionOnlyForTheSameText) {
    Editor e("some words in a line|");
    const uint64_t first = e.st.revision;
    e.wrap = 5;
    e.frame([](EditorModel&) {});
    EXPECT_EQ(e.st.revision, first);
    e.text += " and more";
    {
        EditorModel m(e.text, e.st, UNIT, 7, 13.0f, e.now, e.limits);
        m.ensure_layout();
        m.end_frame();
    }
    EXPECT_EQ(e.st.shadow, e.text);
    EXPECT_NE(e.st.revision, first);
    EXPECT_FALSE(e.st.changes.since(first, std::string("some words in a line").size(), e.st.revision));
}
