// Text typed at the very end of a note, saved by any of the steps that write the open note, is
// on disk and in memory byte for byte, whatever the note's line ends, whether its last line
// ended, and whatever the width of its first character.
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.hpp"
#include "text/line_ends.hpp"

using namespace std::chrono_literals;

namespace {

// The fixture adds only a lookup of the files under the workspace, used to check that a save
// leaves exactly one note file behind.
class LineEndSaves : public AppFixture {
protected:
    // The note files below the workspace, `.trash` included.
    std::vector<fs::path> files_below() const {
        std::vector<fs::path> out;
        // The walk goes into dot folders such as `.trash` and lists only regular files, so the
        // empty `sub` folder does not count but a copy set aside does.
        for (const auto& e : fs::recursive_directory_iterator(ws))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }
};

// LF text goes through unchanged; only the CR LF cases are converted.
std::string with_ends(const std::string& text, bool crlf) { return crlf ? with_crlf_line_ends(text) : text; }

}  // namespace

TEST_F(LineEndSaves, TextTypedAtTheEndIsOnDiskAndInMemoryAfterEveryWriter) {
    struct Writer {
        const char* name;
        std::function<void(AppState&)> run;
    } writers[] = {
        {"automatic save", [this](AppState& s) {
             // Moving the test clock past `last_edit_at` lets `autosave_if_due` find the save due;
             // `drain_background` then takes in what the write reports.
             clock += 1300ms;
             autosave_if_due(s);
             s.open_note_write.wait();
             drain_background(s);
         }},
        {"automatic save twice", [this](AppState& s) {
             // In the second round nothing is left unsaved, so it must keep what the first round
             // wrote.
             for (int i = 0; i < 2; ++i) {
                 clock += 1300ms;
                 autosave_if_due(s);
                 s.open_note_write.wait();
                 drain_background(s);
             }
         }},
        {"rename", [this](AppState& s) { handle_action(s, act::RenameNote{"Renamed", ws / "win.md"}); }},
        {"move", [this](AppState& s) { handle_action(s, act::MoveNote{"sub", ws / "win.md"}); }},
        {"colour", [](AppState& s) { handle_action(s, act::SetNoteColor{NoteColor::Mint}); }},
        {"pin", [](AppState& s) { handle_action(s, act::TogglePin{}); }},
        {"tags", [](AppState& s) { handle_action(s, act::SetTags{{"alpha"}}); }},
        {"quit", [](AppState& s) { on_exit(s); }},
    };
    // There are 8 writers and five two-way choices, so 8 × 32 = 256 cases, each built from an
    // empty workspace.
    for (const Writer& w : writers)
        for (bool crlf : {true, false})
            for (bool long_note : {false, true})
                for (bool last_line_ends : {true, false})
                    for (const char* first : {"L", "日"})
                        for (const char* typed : {"zqxw", "zqxw\n"}) {
                            SCOPED_TRACE(std::string(w.name) + (crlf ? " CR LF" : " LF") +
                                         (long_note ? " long" : " short") +
                                         (last_line_ends ? " ended" : " unended") + " first " + first +
                                         " typed " + typed);
                            // `sub` has to exist because the move writer's target is `sub`.
                            fs::remove_all(ws);
                            fs::create_directories(ws / "sub");
                            // The first character is either the one-byte "L" or the three-byte
                            // UTF-8 "日", giving "Line one." or "日ine one.".
                            std::string body = std::string(first) + "ine one.\nLine two.";
                            if (long_note) (body += '\n') += long_body(80 * 1024);
                            // These two lines set the final line end to match `last_line_ends`;
                            // for example, the short body "…Line two." gains "\n" when ended and
                            // stays as it is when not.
                            if (last_line_ends && body.back() != '\n') body += "\n";
                            if (!last_line_ends && body.back() == '\n') body.pop_back();
                            // The conversion comes after the trimming, so a CR LF end is added or
                            // removed as a whole.
                            body = with_ends(body, crlf);
                            write_file(ws / "win.md", with_ends("---\ntitle: Win\n---\n\n", crlf) + body);
                            auto s = start();
                            open(*s, "win.md");
                            // Ctrl+End, then the letters.
                            s->editor_text += with_ends(typed, crlf);
                            s->unsaved_changes = true;
                            s->last_edit_at = clock;
                            // This is the editor text exactly as typed, kept to compare with what
                            // the writer leaves.
                            const std::string text = s->editor_text;

                            w.run(*s);

                            // In memory: the body saved, or the file as read again after it
                            // moved (with the line end the save added).
                            const std::string want = text.back() == '\n' ? text : text + (crlf ? "\r\n" : "\n");
                            EXPECT_FALSE(s->unsaved_changes);
                            ASSERT_TRUE(s->current_note);
                            // Either body is accepted; for example, CR LF with "zqxw" typed
                            // unended gives `want` = `text` + "\r\n".
                            EXPECT_TRUE(s->current_note->body == text || s->current_note->body == want)
                                << s->current_note->body.substr(0, 40);
                            const auto listed = find_listed_note(*s, s->current_note->path);
                            ASSERT_TRUE(listed);
                            EXPECT_TRUE(s->notes[*listed].body == s->current_note->body) << "the card and the search";
                            const auto files = files_below();
                            // A single file rules out a rename or move that leaves the old file
                            // behind, and a copy kept in `.trash`.
                            ASSERT_EQ(files.size(), 1u) << "nothing left behind, nothing kept aside";
                            const std::string disk = read_file(files[0]);
                            // This check keeps the `substr` in the next message within range.
                            ASSERT_GE(disk.size(), want.size());
                            EXPECT_TRUE(disk.ends_with(want)) << disk.substr(disk.size() - want.size(), 40);
                            // Reading the file back checks both the body and that the line ends
                            // are detected again as CR LF or LF.
                            Result<Note> again = read_note(ws, files[0]);
                            ASSERT_TRUE(again);
                            EXPECT_TRUE(again->body == want);
                            EXPECT_EQ(again->meta.crlf, crlf);
                        }
}
