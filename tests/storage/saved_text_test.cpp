// After a save the note in memory holds exactly the body that was written, whatever the note's
// line ends and whether its last line ended; the text handed out names the same bytes.
#include <gtest/gtest.h>

#include <random>

#include "i18n/languages.hpp"
#include "storage/notes.hpp"
#include "support/temp_env.hpp"

namespace {

// A random body of lines ending in `end`, its first character possibly several bytes long, its
// last line ended or not (or ending in a lone carriage return).
std::string random_body(std::mt19937& rng, const std::string& end) {
    static const char* const pieces[] = {"a", "Line", " ", "日本", "é", "\t", "#", "zqxw", "\xF0\x9F\x99\x82"};
    std::string out;
    const int lines = static_cast<int>(rng() % 5);
    for (int l = 0; l < lines; ++l) {
        const int words = static_cast<int>(rng() % 4);
        for (int w = 0; w < words; ++w) out += pieces[rng() % std::size(pieces)];
        if (l + 1 < lines || rng() % 2) out += end;
    }
    if (rng() % 8 == 0) out += "\r";
    return out;
}

}  // namespace

TEST(SavedText, TheNoteInMemoryIsTheBodyWrittenByteForByte) {
    set_ui_language(LANG_ENGLISH);
    IsolatedHome home;
    const fs::path ws = home.home() / "ws";
    fs::create_directories(ws);
    std::mt19937 rng(56);
    for (int i = 0; i < 600; ++i) {
        const bool crlf = rng() % 2;
        const std::string end = crlf ? "\r\n" : "\n";
        const std::string read_body = random_body(rng, end);
        const std::string typed = random_body(rng, end);
        SCOPED_TRACE(::testing::Message() << i << (crlf ? " CR LF" : " LF") << " [" << read_body << "|" << typed << "]");
        const fs::path p = ws / "n.md";
        write_file(p, "---" + end + "title: Win" + end + "---" + end + end + read_body);
        Result<Note> read = read_note(ws, p);
        ASSERT_TRUE(read);
        Note note = *read;
        const std::string body = note.body + typed;
        const bool handed_out = rng() % 2;
        SavedText written;
        const OpenNoteSave saved = save_open_note(note, body, ws / ".trash", handed_out ? &written : nullptr);
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_EQ(saved.kept_as, "");
        ASSERT_EQ(note.body, body);
        if (handed_out) {
            EXPECT_EQ(written.body(), body);
        }
        // On disk: the body, and a line end when its last line had none.
        const std::string disk = read_file(p);
        const std::string want = body.empty() || body.back() == '\n' ? body : body + end;
        ASSERT_TRUE(disk.ends_with(want));
        EXPECT_EQ(note.size, disk.size());
        // The file is the program's own write: the next save keeps nothing aside.
        Result<std::string> kept = keep_outside_change(note, ws / ".trash");
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, "");
    }
    EXPECT_FALSE(fs::exists(ws / ".trash"));
}
