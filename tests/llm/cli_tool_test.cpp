// The command-line assistant tools: their output lines, their argument vectors, folder,
// environment and standard input (recorded by a fake tool first on PATH), their endings, a
// cancel that ends the whole process group, and the clean-up of old run folders.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "i18n/languages.hpp"
#include "llm/cli_events.hpp"
#include "llm/cli_tool.hpp"
#include "llm/worker.hpp"
#include "llm_support.hpp"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

namespace {

// Feeds the lines in order through one ClaudeLineState, so what an earlier line set (an open
// block, an answer already streamed, a result already seen) shapes how later lines are read;
// returns the recorded event descriptions in the order they were sent.
std::vector<std::string> claude_lines(const std::vector<std::string>& lines) {
    Recorder rec;
    ClaudeLineState state;
    for (const auto& l : lines) handle_claude_event_line(l, state, rec.sink());
    return rec.events;
}

// The same for the codex reader: one CodexLineState shared by all lines, with the descriptions
// returned in order.
std::vector<std::string> codex_lines(const std::vector<std::string>& lines) {
    Recorder rec;
    CodexLineState state;
    for (const auto& l : lines) handle_codex_event_line(l, state, rec.sink());
    return rec.events;
}

// The block type is pasted into the JSON as it stands, so only plain words can be passed;
// block_start("text") opens a text block.
std::string block_start(const char* type) {
    return R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":")" + std::string(type) + R"("}}})";
}
// The text is pasted unescaped, so a C++ "\\n" reaches the JSON as the escape \n and is decoded to
// a line feed; delta("text_delta", "text", "Hel") gives a delta whose text field is "Hel".
std::string delta(const char* type, const char* field, const char* text) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":")" + std::string(type) +
           R"(",")" + field + R"(":")" + text + R"("}}})";
}
const std::string block_stop = R"({"type":"stream_event","event":{"type":"content_block_stop"}})";

// Only pieces ended by a NUL are kept, and a tail after the last NUL is dropped; "a\0\0b\0" gives
// {"a", "", "b"}, and empty arguments such as the one after "--tools" stay as "".
std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t z; (z = s.find('\0', start)) != std::string::npos; start = z + 1) out.push_back(s.substr(start, z - start));
    return out;
}

// Removes trailing line feeds only; for a string of nothing but line feeds, find_last_not_of gives
// npos, npos + 1 wraps to 0, and the whole string is erased.
std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of("\n") + 1);
    return s;
}


// Access and modification times both become t cut to whole seconds; AT_SYMLINK_NOFOLLOW sets a
// link's own times, and the ASSERT returns from this function at once on failure.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    timespec times[2];
    const auto secs = std::chrono::system_clock::to_time_t(t);
    times[0] = times[1] = timespec{secs, 0};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The result of stat is not checked: on failure st stays zeroed and 0 is returned. The mask keeps
// the permission, setuid, setgid and sticky bits and drops the file type.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A fake tool named `claude` and `codex` in a folder of its own, its record folder and the
// script it plays.
class FakeTool : public ::testing::Test {
protected:
    // English is set because the tests compare English message texts; the one script is copied
    // under both tool names and made executable so that either provider can start it.
    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        fs::create_directories(bin / "");
        for (const char* name : {"claude", "codex"}) {
            fs::copy_file(source_dir() / "tests/llm/fake_tool.sh", bin / name);
            ::chmod((bin / name).c_str(), 0755);
        }
    }
    // The output script the fake runs after recording (a shell snippet).
    void play(const std::string& snippet) { write_file(play_file, snippet + "\n"); }
    // The system prompt and the input carry blanks and line feeds at both ends on purpose: the
    // claude test expects them unchanged, the codex test expects them trimmed in its standard
    // input.
    LlmRequest request(Provider provider) {
        LlmRequest r;
        r.provider = provider;
        r.cli_path = bin / (provider == Provider::ClaudeSubscription ? "claude" : "codex");
        r.system = "  The system prompt.\n";
        r.input = "\nThe note.\n  ";
        r.model = "m-1";
        r.effort = "high";
        return r;
    }
    // Without a cancel flag, the local `never` is passed, which stays false. The sink records each
    // description first and then hands the newest one to on_event, so a test can set its cancel
    // flag from inside the stream.
    std::vector<std::string> run(const LlmRequest& r, std::atomic<bool>* cancel = nullptr,
                                 std::function<void(const std::string&)> on_event = {}) {
        std::atomic<bool> never{false};
        std::vector<std::string> events;
        LlmSink sink = [&](LlmEvent e) {
            events.push_back(describe(e));
            if (on_event) on_event(events.back());
        };
        run_llm_request(r, sink, cancel ? *cancel : never);
        return events;
    }
    // Reads a file the fake tool wrote into the folder named by PN_FAKE_RECORD.
    std::string recorded(const char* name) { return read_file(record / name); }
    // The tool, the child whose number it wrote into `child_pid`, and its run folder are gone.
    void expect_everything_ended(const fs::path& child_pid) {
        // Both numbers are read before waiting, from the tool's own record and from the file the
        // script wrote.
        const std::string tool = trimmed(recorded("pid")), child = trimmed(read_file(child_pid));
        // The processes may end only some time after the run has returned, so the test waits
        // first; the EXPECTs then name whichever one is still alive.
        wait_until([&] { return !process_alive(tool) && !process_alive(child); });
        EXPECT_FALSE(process_alive(tool));
        EXPECT_FALSE(process_alive(child));
        // An empty pebblenotes/ai means the run folder of this run was removed as well.
        EXPECT_TRUE(fs::is_empty(data() / "pebblenotes/ai"));
    }
    // The data folder is .local/share below the isolated home; the tests expect run folders in
    // pebblenotes/ai below it.
    fs::path data() const { return home.home() / ".local/share"; }

    // Members are set up in the order declared here, so dir must come before the paths built from
    // it.
    IsolatedHome home;
    TempDir dir;
    // The blank in this folder name means any step that split the tool path at blanks would fail
    // to start the tool.
    fs::path bin = dir / "tool bin";
    fs::path record = dir / "record";
    fs::path play_file = dir / "play.sh";
    // Both variables are set for the whole test, so every tool started in it inherits where to
    // record and which script to play.
    ScopedEnv record_env{"PN_FAKE_RECORD", record.string()};
    ScopedEnv play_env{"PN_FAKE_PLAY", play_file.string()};
};

}  // namespace

TEST(CliEvents, ClaudeLines) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> events;
    };
    // A finished result with 12 input and 34 output tokens; each case using it expects
    // "usage:12/34" and then "done:end_turn".
    const std::string result_ok = R"({"type":"result","is_error":false,"result":"Whole answer","stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":34}})";
    // In the first case the answer was streamed, so the assistant message and the result text add
    // no full event. In the second nothing was streamed, so both come as full events; the
    // assistant text "AB" skips the tool_use part and the text given as the number 3.
    const Case cases[] = {
        {"partial messages stream; the whole answer is not sent again",
         {block_start("thinking"), delta("thinking_delta", "thinking", "hmm"), block_stop, block_start("text"),
          delta("text_delta", "text", "Hel"), delta("text_delta", "text", "lo"), block_stop,
          R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}})", result_ok},
         {"think:hmm", "text:Hel", "text:lo", "usage:12/34", "done:end_turn"}},
        {"without stream events the answer comes whole, twice",
         {R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"},{"type":"tool_use"},{"type":"text","text":"B"},{"type":"text","text":3}]}})",
          result_ok},
         {"full:AB", "full:Whole answer", "usage:12/34", "done:end_turn"}},
        {"an error result with an empty text",
         {R"({"type":"result","is_error":true,"result":"","usage":{"input_tokens":1}})"},
         {"error:Claude Code: Claude Code error"}},
        {"an error result with its text", {R"({"type":"result","is_error":true,"result":"Not logged in"})"},
         {"error:Claude Code: Not logged in"}},
        {"no stop reason", {R"({"type":"result","result":""})"}, {"usage:0/0", "done:end_turn"}},
        {"a null stop reason", {R"({"type":"result","stop_reason":null})"}, {"usage:0/0", "done:end_turn"}},
        {"an empty stop reason", {R"({"type":"result","stop_reason":""})"}, {"usage:0/0", "done:"}},
        {"counts that are not non-negative integers",
         {R"({"type":"result","usage":{"input_tokens":-1,"output_tokens":"7"}})"}, {"usage:0/0", "done:end_turn"}},
        {"a sub-agent's lines never count",
         {R"({"type":"assistant","parent_tool_use_id":"t1","message":{"content":[{"type":"text","text":"X"}]}})",
          R"({"type":"result","parent_tool_use_id":"t1","result":"X"})",
          R"({"type":"assistant","parent_tool_use_id":null,"message":{"content":[{"type":"text","text":"Y"}]}})"},
         {"full:Y"}},
        {"deltas outside a block of their kind are dropped",
         {delta("text_delta", "text", "early"), block_start("thinking"), delta("text_delta", "text", "wrong"),
          block_start("tool_use"), delta("thinking_delta", "thinking", "no")},
         {}},
        {"a text delta without text still marks the answer as streamed",
         {block_start("text"), R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta"}}})",
          result_ok},
         {"usage:12/34", "done:end_turn"}},
        {"a lone surrogate escape is read as U+FFFD, the piece is kept",
         {block_start("text"), R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"X\ud800Y"}}})",
          result_ok},
         {"text:X\uFFFDY", "usage:12/34", "done:end_turn"}},
        {"lines after the result are ignored; lines that are not JSON objects too",
         {"not json", "[1,2]", "42", R"({"type":"system","subtype":"init"})", result_ok, result_ok,
          R"({"type":"result","is_error":true})"},
         {"full:Whole answer", "usage:12/34", "done:end_turn"}},
    };
    // Each case starts from a fresh state; the << c.what names the case in a failure.
    for (const Case& c : cases) EXPECT_THAT(claude_lines(c.lines), ElementsAreArray(c.events)) << c.what;
}

TEST(CliEvents, CodexLines) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> events;
    };
    // Reasoning items and an update with empty text add no event; after an error, a later
    // turn.completed adds nothing more.
    const Case cases[] = {
        {"two agent messages, the second replaces the first",
         {R"({"type":"thread.started"})", R"({"type":"item.completed","item":{"type":"reasoning","text":"r"}})",
          R"({"type":"item.started","item":{"type":"agent_message","text":"first"}})",
          R"({"type":"item.updated","item":{"type":"agent_message","text":""}})",
          R"({"type":"item.completed","item":{"type":"agent_message","text":"second"}})",
          R"({"type":"turn.completed","usage":{"input_tokens":5,"output_tokens":6}})"},
         {"full:first", "full:second", "usage:5/6", "done:completed"}},
        {"only the completion", {R"({"type":"turn.completed"})"}, {"usage:0/0", "done:completed"}},
        {"an error with a message", {R"({"type":"error","message":"boom"})", R"({"type":"turn.completed"})"},
         {"error:Codex: boom"}},
        {"an error with a nested message", {R"({"type":"error","error":{"message":"nested"}})"}, {"error:Codex: nested"}},
        {"an error with neither", {R"({"type":"error"})"}, {"error:Codex: error"}},
        {"a failed turn", {R"({"type":"turn.failed","error":{"message":"quota"}})"}, {"error:Codex: quota"}},
        {"a failed turn without a message", {R"({"type":"turn.failed"})"}, {"error:Codex: turn failed"}},
        {"lines that are not JSON objects", {"{", "\"text\"", R"({"type":7})"}, {}},
        {"a lone surrogate escape is read as U+FFFD, the message is kept",
         {R"({"type":"item.completed","item":{"type":"agent_message","text":"X\udc00Y"}})", R"({"type":"turn.completed"})"},
         {"full:X\uFFFDY", "usage:0/0", "done:completed"}},
    };
    // Fresh state per case, as for the claude lines.
    for (const Case& c : cases) EXPECT_THAT(codex_lines(c.lines), ElementsAreArray(c.events)) << c.what;
}

TEST_F(FakeTool, ClaudeArgumentsFolderEnvironmentAndInput) {
    // A home folder whose name holds ":" cannot go into PATH: its tool folders are left out.
    const fs::path odd_home = dir / "odd:home";
    // The folder must exist, since HOME is made to point at it.
    fs::create_directories(odd_home);
    ScopedEnv home_env("HOME", odd_home.string());
    // With PATH fixed, the expected PATH below is exactly the tool's folder placed in front of
    // these two entries.
    ScopedEnv path_env("PATH", "/usr/bin:/bin");
    // The result line has no stop_reason, so the run ends with "done:end_turn", and since the
    // answer was streamed the result text is not sent again.
    play("echo '" + block_start("text") + "'; echo '" + delta("text_delta", "text", "Fixed.") +
         "'; echo '{\"type\":\"result\",\"result\":\"Fixed.\",\"usage\":{\"input_tokens\":3,\"output_tokens\":2}}'");
    LlmRequest r = request(Provider::ClaudeSubscription);
    EXPECT_THAT(run(r), ElementsAre("text:Fixed.", "usage:3/2", "done:end_turn"));

    const std::string cwd = trimmed(recorded("cwd"));
    // fs::canonical resolves any links in the data path, since the recorded working folder is
    // compared with it as a resolved path.
    const fs::path base = fs::canonical(data() / "pebblenotes/ai");
    EXPECT_EQ(fs::path(cwd).parent_path(), base);
    // A run folder is named "run-" and then 24 lowercase hex digits.
    EXPECT_THAT(fs::path(cwd).filename().string(), ::testing::MatchesRegex("run-[0-9a-f]{24}"));
    // The fake records the mode of its working folder; the pebblenotes folder above it must also
    // be 0700.
    EXPECT_EQ(trimmed(recorded("mode")), "700");
    EXPECT_EQ(mode_of(data() / "pebblenotes"), 0700u);
    EXPECT_FALSE(fs::exists(cwd)) << "the run folder is removed after the run";
    // "--tools" is followed by an empty argument, and the system prompt goes to system.md inside
    // the run folder, whose path is built here from the data folder as it was given, not resolved.
    EXPECT_THAT(split_nul(recorded("argv")),
                ElementsAre("-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--tools", "",
                            "--strict-mcp-config", "--no-session-persistence", "--system-prompt-file",
                            (data() / "pebblenotes/ai" / fs::path(cwd).filename() / "system.md").string(), "--model", "m-1",
                            "--effort", "high"));
    // The system prompt file and standard input hold the request texts byte for byte, outer blanks
    // and line feeds included.
    EXPECT_EQ(recorded("system"), r.system);
    EXPECT_EQ(recorded("stdin"), r.input);
    const std::vector<std::string> env = split_nul(recorded("env"));
    // NO_COLOR=1 appears once, and an inherited variable such as PN_FAKE_PLAY reaches the tool
    // once, not twice.
    EXPECT_EQ(std::count(env.begin(), env.end(), "NO_COLOR=1"), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_FAKE_PLAY=" + play_file.string()), 1);
    const auto path = std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("PATH="); });
    ASSERT_NE(path, env.end());
    // The HOME holding ":" adds no home tool folders; only the tool's own folder is put in front.
    EXPECT_EQ(*path, "PATH=" + bin.string() + ":/usr/bin:/bin");
}

TEST_F(FakeTool, ClaudeWithoutModelOrEffortPassesNeither) {
    play(R"(echo '{"type":"result","result":"ok"}')");
    LlmRequest r = request(Provider::ClaudeSubscription);
    r.model.clear();
    r.effort.clear();
    EXPECT_THAT(run(r), ElementsAre("full:ok", "usage:0/0", "done:end_turn"));
    const std::vector<std::string> argv = split_nul(recorded("argv"));
    // The 15 arguments of the full run less "--model", "m-1", "--effort" and "high" leave 11, so
    // the system prompt path is the last.
    ASSERT_EQ(argv.size(), 11u);
    EXPECT_THAT(argv.back(), ::testing::EndsWith("/system.md"));
}

TEST_F(FakeTool, CodexArgumentsAndInput) {
    play(R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":"Answer"}}'
echo '{"type":"turn.completed","usage":{"input_tokens":9,"output_tokens":4}}')");
    LlmRequest r = request(Provider::ChatGptSubscription);
    EXPECT_THAT(run(r), ElementsAre("full:Answer", "usage:9/4", "done:completed"));
    const std::string cwd = trimmed(recorded("cwd"));
    // The path handed to -C is the run folder below the data folder as given, taken from the
    // recorded working folder's name.
    const std::string folder = (data() / "pebblenotes/ai" / fs::path(cwd).filename()).string();
    EXPECT_THAT(split_nul(recorded("argv")),
                ElementsAre("exec", "--json", "--ephemeral", "--skip-git-repo-check", "--sandbox", "read-only", "--color",
                            "never", "-C", folder, "-m", "m-1", "-"));
    const std::string preamble =
        "You are being used as a text-only Markdown editor inside a note-taking app.\n"
        "Do NOT run shell commands and do NOT read, create or modify any files.\n"
        "Reply with the final Markdown only.\n\n# Instructions\n\n";
    // Checking the size as well makes any change to the preamble wording show up here.
    EXPECT_EQ(preamble.size(), 200u);
    // Trimmed texts are joined with a rule between them: "  The system prompt.\n" becomes "The
    // system prompt." and "\nThe note.\n  " becomes "The note.".
    EXPECT_EQ(recorded("stdin"), preamble + "The system prompt.\n\n---\n\nThe note.");
    EXPECT_FALSE(fs::exists(cwd));

    r.model.clear();
    run(r);
    // Without a model, "-m" and "m-1" are left out: 13 arguments become 11, and "-" stays last.
    EXPECT_EQ(split_nul(recorded("argv")).size(), 11u);
    EXPECT_EQ(split_nul(recorded("argv")).back(), "-");
}

TEST_F(FakeTool, EndingsWithoutTheFinalLine) {
    // Exit 1 with 5,000 characters of standard error: the tool message with the last 2,000.
    play("i=0; while [ $i -lt 500 ]; do printf '0123456789' >&2; i=$((i+1)); done; printf '\\n  \\n' >&2; exit 1");
    // 200 copies of the ten digits make 2,000 characters; the fake writes 500 copies, 5,000
    // digits, then "\n  \n", 5,004 characters in all.
    std::string tail;
    for (int i = 0; i < 200; ++i) tail += "0123456789";
    tail = tail.substr(4);  // 2,000 characters end with the line feed, two blanks and a line feed
    const std::string hint = "You may need to sign in again. Run the CLI in a terminal and log in.";
    // Exit 1 with no result line gives the sign-in hint, a blank line, and the last 2,000
    // characters of standard error, its closing blanks and line feeds included.
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("error:Claude Code: " + hint + "\n\n" + tail));
    // Exit 0 without the result line: not a finished answer, and one that was begun ended early
    // (no sign-in is missing).
    const std::string early = "The CLI ended before its answer was complete.";
    play("echo '" + block_start("text") + "'; echo '" + delta("text_delta", "text", "Half") + "'; exit 0");
    // The text already streamed stays; the closing message reports an early end instead of the
    // sign-in hint, and with nothing on standard error no detail follows.
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("text:Half", "error:Claude Code: " + early));
    play("exit 0");
    // Exit 0 with no output at all gets the sign-in hint.
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("error:Claude Code: " + hint));
    // The same for codex: an answer without the completion, and nothing at all.
    play(R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":"Part"}}'; echo 'oops' >&2)");
    // Codex likewise: the full answer stays, and the early-end message is followed by a blank line
    // and "oops" without the line feed echo added.
    EXPECT_THAT(run(request(Provider::ChatGptSubscription)), ElementsAre("full:Part", "error:Codex: " + early + "\n\noops"));
    play("exit 0");
    EXPECT_THAT(run(request(Provider::ChatGptSubscription)), ElementsAre("error:Codex: " + hint));
    // The tool's own error line decides; its exit code adds nothing.
    play(R"(echo '{"type":"turn.failed","error":{"message":"quota"}}'; exit 2)");
    // The message is only the failed turn's text: no hint and no exit code.
    EXPECT_THAT(run(request(Provider::ChatGptSubscription)), ElementsAre("error:Codex: quota"));
}

// Output that is not UTF-8 text says so, before or after part of an answer; it is not taken for a
// sign-in that ran out.
TEST_F(FakeTool, OutputThatCannotBeReadSaysSo) {
    const std::string unreadable = "The CLI's output could not be read: it is not valid UTF-8 text.";
    // The first line starts with bytes that are not UTF-8; the message is followed by the standard
    // error text.
    play("printf '\\377\\376 not text\\n'; echo 'details' >&2; exit 0");
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("error:Claude Code: " + unreadable + "\n\ndetails"));
    play("echo '" + block_start("text") + "'; echo '" + delta("text_delta", "text", "Half") + "'; printf 'x\\377\\n'; exit 0");
    // The answer begun before the unreadable line stays, and no standard error follows the
    // message.
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("text:Half", "error:Claude Code: " + unreadable));
    play("printf '\\300\\n'");
    // Codex gets the same message.
    EXPECT_THAT(run(request(Provider::ChatGptSubscription)), ElementsAre("error:Codex: " + unreadable));
}

TEST_F(FakeTool, ATrailingGrandchildCannotHoldTheAnswer) {
    // The background sleep inherits the tool's standard output and error, so reading them to their
    // end would wait for the sleep; the run must finish on the result line and the exit instead.
    play(SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! > '" + (dir / "grandchild").string() +
         "'; echo '{\"type\":\"result\",\"result\":\"Done.\"}'; echo 'still here' >&2; exit 0");
    const auto start = Clock::now();
    EXPECT_THAT(run(request(Provider::ClaudeSubscription)), ElementsAre("full:Done.", "usage:0/0", "done:end_turn"));
    // The run returned in less than HANG_GUARD although the sleep lasts longer.
    EXPECT_LT(Clock::now() - start, HANG_GUARD);
    const std::string grandchild = trimmed(read_file(dir / "grandchild"));
    wait_until([&] { return !process_alive(grandchild); });
    // The grandchild is ended too, not left running after the run.
    EXPECT_FALSE(process_alive(grandchild));
}

TEST_F(FakeTool, AToolThatHangsAfterItsAnswerIsEnded) {
    // Both tools print their final line, then hang with a child of their own (for longer than the
    // hang guard).
    const fs::path gc = dir / "grandchild";
    const std::string sleep = SLEEP_LONGER_THAN_HANG_GUARD;
    const std::string hang = sleep + " & echo $! > '" + gc.string() + "'; ";
    const struct {
        Provider provider;
        std::string script;
        std::vector<std::string> events;
    } cases[] = {
        {Provider::ClaudeSubscription, hang + "echo '{\"type\":\"result\",\"result\":\"Done.\"}'; " + sleep,
         {"full:Done.", "usage:0/0", "done:end_turn"}},
        {Provider::ChatGptSubscription,
         hang + R"(echo '{"type":"item.completed","item":{"type":"agent_message","text":"Fine."}}'; )" +
             R"(echo '{"type":"turn.completed"}'; )" + sleep,
         {"full:Fine.", "usage:0/0", "done:completed"}},
    };
    for (const auto& c : cases) {
        // Removing the old file makes the number read afterwards this case's own.
        fs::remove(gc);
        play(c.script);
        const auto start = Clock::now();
        EXPECT_EQ(run(request(c.provider)), c.events);
        // Both tools keep running after their final line, yet the run must return within
        // HANG_GUARD and leave nothing behind.
        EXPECT_LT(Clock::now() - start, HANG_GUARD);
        expect_everything_ended(gc);
    }
}

TEST_F(FakeTool, AnOverlongLineEndsTheRun) {
    ChildLimits limits;
    limits.max_line_bytes = 4096;
    // The 10,000 bytes of "a" have no line feed after them and the tool then sleeps, so the run
    // has to end on the line's length, not on a line feed or on the tool's exit.
    play("echo '" + block_start("text") + "'; head -c 10000 /dev/zero | tr '\\0' a; sleep 30");
    std::atomic<bool> never{false};
    std::vector<std::string> events;
    run_claude_cli(request(Provider::ClaudeSubscription), [&](LlmEvent e) { events.push_back(describe(e)); }, never, limits);
    // The expected message names 1 MiB, though the limit set here is 4,096 bytes.
    EXPECT_THAT(events, ElementsAre("error:Claude Code: The CLI printed a line longer than 1 MiB, so the run was stopped."));
    EXPECT_TRUE(fs::is_empty(data() / "pebblenotes/ai"));
}

// Through the real reader with its own limits: a line of exactly the line limit is taken, one
// byte more ends the run and names the limit.
TEST_F(FakeTool, TheLineLimitTakesALineAtItAndRefusesOneByteMore) {
    const std::string result = R"({"type":"result","result":"After."})";
    // Shifting right by 20 turns the byte limit into whole MiB for the message text.
    const std::string over = "error:Claude Code: The CLI printed a line longer than " +
                             std::to_string(OUTPUT_LINE_LIMIT >> 20) + " MiB, so the run was stopped.";
    const struct {
        size_t bytes;
        std::vector<std::string> want;
    } cases[] = {
        {OUTPUT_LINE_LIMIT, {"full:After.", "usage:0/0", "done:end_turn"}},
        {OUTPUT_LINE_LIMIT + 1, {over}},
    };
    for (const auto& c : cases) {
        // A line that is no JSON: taken and passed over, or refused.
        play("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' x; echo; echo '" + result + "'");
        EXPECT_EQ(run(request(Provider::ClaudeSubscription)), c.want) << c.bytes;
    }
}

// A tool that never ends its answer is stopped at the answer limit: the run ends by itself with
// a message, the tool and everything it started end, and the text before the limit stays.
TEST_F(FakeTool, AnAnswerThatNeverEndsStopsAtTheAnswerLimit) {
    // The answer limit is 64 KiB, 65,536 bytes. Each delta carries 999 w's and the escape \n,
    // which decodes to one line feed, so every text or thinking event holds 1,000 bytes.
    const size_t limit = size_t(64) << 10;
    const std::string piece(999, 'w');
    const std::string too_long = "The answer grew longer than 1 MiB, so it was stopped there";
    const fs::path gc = dir / "grandchild";
    const std::string child = SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! > '" + gc.string() + "'; ";
    const struct {
        Provider provider;
        std::string script;
        std::string prefix;
    } cases[] = {
        {Provider::ClaudeSubscription,
         child + "echo '" + block_start("text") + "'; while :; do printf '%s\\n' '" + delta("text_delta", "text", (piece + "\\n").c_str()) +
             "'; done",
         "Claude Code: "},
        {Provider::ClaudeSubscription,
         child + "echo '" + block_start("thinking") + "'; while :; do printf '%s\\n' '" +
             delta("thinking_delta", "thinking", (piece + "\\n").c_str()) + "'; done",
         "Claude Code: "},
        // Whole answers, each longer than the one before, without end.
        {Provider::ChatGptSubscription,
         child + "t=''; while :; do t=\"${t}" + piece + "\"; printf '%s\\n' \"{\\\"type\\\":\\\"item.updated\\\",\\\"item\\\":{\\\"type\\\":\\\"agent_message\\\",\\\"text\\\":\\\"$t\\\"}}\"; done",
         "Codex: "},
    };
    for (const auto& c : cases) {
        fs::remove(gc);
        play(c.script);
        std::atomic<bool> cancel{false};
        std::vector<std::string> events;
        size_t text_bytes = 0, answer_bytes = 0;
        const auto sink = [&](LlmEvent e) {
            if (auto* t = std::get_if<LlmText>(&e)) text_bytes += t->text.size();
            if (auto* th = std::get_if<LlmThinking>(&e)) text_bytes += th->text.size();
            if (auto* f = std::get_if<LlmFullText>(&e)) answer_bytes = f->text.size();
            // Without a limit the tool would go on for ever.
            if (text_bytes > 8 * limit || answer_bytes > 2 * limit) cancel = true;
            events.push_back(describe(e));
        };
        // Default child limits, with the answer limit set to the 64 KiB above.
        if (c.provider == Provider::ClaudeSubscription) run_claude_cli(request(c.provider), sink, cancel, {}, limit);
        else run_codex_cli(request(c.provider), sink, cancel, {}, limit);
        // Checked first, since back() on an empty vector is undefined.
        ASSERT_FALSE(events.empty()) << c.prefix;
        EXPECT_EQ(events.back(), "error:" + c.prefix + too_long);
        if (c.provider == Provider::ClaudeSubscription) {
            EXPECT_LE(text_bytes, limit);
            // The streamed text stays within the limit and ends within two pieces of it: 65 pieces
            // make 65,000 bytes, a 66th would make 66,000.
            EXPECT_GT(text_bytes + 2 * (piece.size() + 1), limit);
        } else {
            EXPECT_LE(answer_bytes, limit);
            // Each codex answer is 999 bytes longer than the last; the last one kept is the
            // longest within the limit, e.g. 65 × 999 = 64,935, while the next would be 65,934.
            EXPECT_GT(answer_bytes + piece.size(), limit);
        }
        expect_everything_ended(gc);
    }
}

TEST_F(FakeTool, CancelEndsTheToolAndEverythingItStarted) {
    const fs::path gc = dir / "grandchild";
    // After the text "Slow" the tool sleeps longer than HANG_GUARD before its result, so only the
    // cancel can end the run in time.
    play(SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! > '" + gc.string() + "'; echo '" + block_start("text") + "'; echo '" +
         delta("text_delta", "text", "Slow") + "'; " + SLEEP_LONGER_THAN_HANG_GUARD + "; echo '{\"type\":\"result\"}'");
    std::atomic<bool> cancel{false};
    Clock::time_point cancelled_at;
    // The flag is set from the sink the moment "Slow" arrives, and the time is kept to measure how
    // soon the run returns.
    std::vector<std::string> events = run(request(Provider::ClaudeSubscription), &cancel, [&](const std::string& e) {
        if (e == "text:Slow") {
            cancelled_at = Clock::now();
            cancel = true;
        }
    });
    // The streamed text stays, the cancel gives "error:Cancelled", and the result line is never
    // read.
    EXPECT_THAT(events, ElementsAre("text:Slow", "error:Cancelled"));
    EXPECT_LT(Clock::now() - cancelled_at, HANG_GUARD);
    const std::string tool = trimmed(recorded("pid")), grandchild = trimmed(read_file(gc));
    wait_until([&] { return !process_alive(grandchild) && !process_alive(tool); });
    EXPECT_FALSE(process_alive(tool));
    // The background sleep is gone as well as the tool, so the cancel reached what the tool had
    // started.
    EXPECT_FALSE(process_alive(grandchild));
    EXPECT_TRUE(fs::is_empty(data() / "pebblenotes/ai")) << "the run folder is removed after a cancel too";
}

TEST_F(FakeTool, AToolThatCannotStart) {
    LlmRequest r = request(Provider::ClaudeSubscription);
    // The path names no file, so the tool cannot be started at all.
    r.cli_path = dir / "not-there";
    std::vector<std::string> events = run(r);
    ASSERT_EQ(events.size(), 1u);
    // Exactly one event, the start error, and no run folder is left behind.
    EXPECT_THAT(events[0], StartsWith("error:Couldn't start the CLI: "));
    EXPECT_TRUE(fs::is_empty(data() / "pebblenotes/ai"));
}

TEST(RunFolder, OldRunFoldersAreRemovedAndNewOnesArePrivate) {
    IsolatedHome home;
    TempDir data;
    // XDG_DATA_HOME points at a temporary folder, so the run folders go to pebblenotes/ai below
    // it.
    ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    const fs::path base = data / "pebblenotes/ai";
    fs::create_directories(base);
    const auto now = std::chrono::system_clock::now();
    const auto hours = [](int h) { return std::chrono::hours(h); };
    fs::create_directories(base / "run-crashed/inner");
    write_file(base / "run-crashed/inner/system.md", "x");
    // The time is set after the contents are made, since adding an entry changes a folder's
    // modification time.
    set_mtime(base / "run-crashed", now - hours(25));
    fs::create_directories(base / "run-recent");
    set_mtime(base / "run-recent", now - hours(23));
    // A plain file with a run- name, 25 hours old: it is removed just like a folder.
    write_file(base / "run-file", "x");
    set_mtime(base / "run-file", now - hours(25));
    fs::create_directories(base / "run-future");
    set_mtime(base / "run-future", now + hours(48));
    // Old, but without the run- prefix: it is kept.
    fs::create_directories(base / "keep-old");
    set_mtime(base / "keep-old", now - hours(100));

    // The clean-up compares against the given time: entries 25 hours old go, 23 hours old and ones
    // in the future stay.
    Result<fs::path> run = assistant_run_dir(now);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->parent_path(), base);
    EXPECT_EQ(mode_of(*run), 0700u);
    EXPECT_FALSE(fs::exists(base / "run-crashed"));
    EXPECT_FALSE(fs::exists(base / "run-file"));
    EXPECT_TRUE(fs::exists(base / "run-recent"));
    EXPECT_TRUE(fs::exists(base / "run-future"));
    EXPECT_TRUE(fs::exists(base / "keep-old"));
    Result<fs::path> second = assistant_run_dir(now);
    ASSERT_TRUE(second.ok());
    // Each call makes a new folder, even with the same time.
    EXPECT_NE(*run, *second);

    // Without an absolute data folder: a folder of its own in the temporary folder.
    TempDir tmp;
    // With no XDG_DATA_HOME and a relative HOME, there is no absolute data folder, so the folder
    // is made in TMPDIR instead.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv relative_home("HOME", "relative-home");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    Result<fs::path> fallback = assistant_run_dir(now);
    ASSERT_TRUE(fallback.ok()) << fallback.error();
    EXPECT_EQ(fallback->parent_path(), tmp.path());
    // The fallback folder is named "pebblenotes-ai-" and then 24 lowercase hex digits.
    EXPECT_THAT(fallback->filename().string(), ::testing::MatchesRegex("pebblenotes-ai-[0-9a-f]{24}"));
    EXPECT_EQ(mode_of(*fallback), 0700u);

    // A data folder that cannot be made is the error.
    ScopedEnv blocked("XDG_DATA_HOME", (data / "run-file-blocker").string());
    write_file(data / "run-file-blocker", "a file where the folder should be");
    // The variable is set before the file is written; with a file where the data folder should be,
    // the folder cannot be made and the call fails.
    EXPECT_FALSE(assistant_run_dir(now).ok());
}
