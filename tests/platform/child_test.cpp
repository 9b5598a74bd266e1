// Running a helper program: lines as they arrive, standard input on its own thread, the end of
// standard error, and the whole process group ended on a cancel and after the program's exit.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/child.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

namespace {

ChildCommand shell(const std::string& script) { return ChildCommand{"/bin/sh", {"-c", script}, {}, {}}; }

struct ChildRun {
    ChildResult result;
    std::vector<std::string> lines;
    Clock::duration took{};
};

ChildRun run(const ChildCommand& command, std::string input = {}, const std::atomic<bool>* cancel = nullptr,
        ChildLimits limits = {}, std::function<void(std::string_view)> also = {}) {
    static const std::atomic<bool> never{false};
    ChildRun r;
    const auto start = Clock::now();
    r.result = run_child(command, std::move(input), cancel ? *cancel : never, [&](std::string_view line) {
        r.lines.emplace_back(line);
        if (also) also(line);
    }, limits);
    r.took = Clock::now() - start;
    return r;
}


std::string wait_for_file(const fs::path& file) {
    wait_until([&] { return fs::exists(file) && fs::file_size(file) > 0; });
    std::string s = read_file(file);
    s.erase(s.find_last_not_of("\n") + 1);
    return s;
}

void wait_gone(const std::string& pid) {
    wait_until([&] { return !process_alive(pid); });
}

// A shell script's wait that the run must not wait for.
const std::string& sleep_long() { return SLEEP_LONGER_THAN_HANG_GUARD; }

}  // namespace

TEST(Child, LinesFolderEnvironmentAndStandardInput) {
    TempDir dir;
    ChildCommand c = shell("pwd -P; echo \"v=$PN_CHILD_VAR\"; printf 'a\\r\\n\\n   \\n'; cat; printf 'last'");
    c.cwd = dir.path();
    c.env = environment_with({{"PN_CHILD_VAR", "one two"}});
    ChildRun r = run(c, "from stdin\nsecond\n");
    EXPECT_EQ(r.result.end, ChildEnd::Exited);
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_THAT(r.lines, ElementsAre(fs::canonical(dir.path()).string(), "v=one two", "a", "from stdin", "second", "last"));
}

TEST(Child, ALargeInputIsWrittenWhileTheOutputIsRead) {
    // More than both pipes hold: a writer on the reading thread would block for ever.
    std::string input;
    for (int i = 0; i < 100000; ++i) input += "line " + std::to_string(i) + "\n";
    ChildRun r = run(shell("cat"), input);
    ASSERT_EQ(r.lines.size(), 100000u);
    EXPECT_EQ(r.lines.back(), "line 99999");
    // A program that reads nothing and exits: the writer stops at the closed pipe.
    ChildRun quiet = run(shell("exit 3"), input);
    EXPECT_EQ(quiet.result.end, ChildEnd::Exited);
    EXPECT_EQ(quiet.result.exit_code, 3);
}

TEST(Child, KeepsTheLast2000CharactersOfStandardError) {
    // 5,000 characters of two bytes each, then a marker at the very end.
    ChildRun r = run(shell("i=0; while [ $i -lt 1000 ]; do printf 'ééééé' >&2; i=$((i+1)); done; printf 'END' >&2; exit 1"));
    EXPECT_EQ(r.result.exit_code, 1);
    std::string expected;
    for (int i = 0; i < 1997; ++i) expected += "é";
    EXPECT_EQ(r.result.stderr_tail, expected + "END");
    ChildRun invalid = run(shell("printf 'a\\377b' >&2"));
    EXPECT_EQ(invalid.result.stderr_tail, "a\xEF\xBF\xBD" "b");
}

TEST(Child, ALineThatIsNotUtf8EndsTheReading) {
    ChildRun r = run(shell("echo one; printf 'bad\\377\\n'; echo three"));
    EXPECT_THAT(r.lines, ElementsAre("one"));
}

TEST(Child, ALineLongerThanTheLimitEndsTheRun) {
    ChildLimits limits;
    limits.max_line_bytes = 1000;
    // (script, lines taken, end): the limit counts the line's bytes without its line feed and
    // one carriage return, whether or not a line feed follows.
    const struct {
        std::string script;
        std::vector<std::string> lines;
        ChildEnd end;
    } cases[] = {
        {"echo first; head -c 1000 /dev/zero | tr '\\0' a; echo; echo after", {"first", std::string(1000, 'a'), "after"},
         ChildEnd::Exited},
        {"head -c 1000 /dev/zero | tr '\\0' a; printf '\\r\\n'", {std::string(1000, 'a')}, ChildEnd::Exited},
        {"echo first; head -c 1001 /dev/zero | tr '\\0' a; echo; echo after", {"first"}, ChildEnd::LineTooLong},
        {"echo first; head -c 1001 /dev/zero | tr '\\0' a", {"first"}, ChildEnd::LineTooLong},
        // A line that never ends: the run ends once the line is past the limit, and the program
        // with it.
        {"echo first; head -c 5000 /dev/zero | tr '\\0' a; " + sleep_long(), {"first"}, ChildEnd::LineTooLong},
    };
    for (const auto& c : cases) {
        ChildRun r = run(shell(c.script), {}, nullptr, limits);
        EXPECT_EQ(r.result.end, c.end) << c.script;
        EXPECT_EQ(r.lines, c.lines) << c.script;
        EXPECT_LT(r.took, HANG_GUARD) << c.script;
    }
}

TEST(Child, AReaderWithTheWholeAnswerEndsTheProgramAndItsGroup) {
    TempDir dir;
    const fs::path pidfile = dir / "grandchild";
    static const std::atomic<bool> never{false};
    std::vector<std::string> lines;
    // The program prints its answer, then neither it nor its grandchild ever ends.
    ChildCommand c = shell(sleep_long() + " & echo $! > '" + pidfile.string() + "'; echo part; echo last; " + sleep_long() +
                           "; echo never");
    const auto start = Clock::now();
    ChildResult r = run_child_reading(c, {}, never, [&](std::string_view line) {
        lines.emplace_back(line);
        return line == "last" ? ChildRead::Complete : ChildRead::More;
    });
    EXPECT_EQ(r.end, ChildEnd::Complete);
    EXPECT_THAT(lines, ElementsAre("part", "last"));
    EXPECT_LT(Clock::now() - start, HANG_GUARD);
    const std::string grandchild = wait_for_file(pidfile);
    wait_gone(grandchild);
    EXPECT_FALSE(process_alive(grandchild));
}

TEST(Child, AProgramThatCannotStartIsReported) {
    ChildRun r = run(ChildCommand{"/nonexistent/pn-tool", {}, {}, {}}, "prompt");
    EXPECT_EQ(r.result.end, ChildEnd::StartFailed);
    EXPECT_NE(r.result.error.find("No such file"), std::string::npos) << r.result.error;
}

TEST(Child, CancelEndsTheWholeGroup) {
    TempDir dir;
    const fs::path pidfile = dir / "grandchild";
    std::atomic<bool> cancel{false};
    // The program and its grandchild both ignore nothing; the program waits for ever.
    ChildCommand c = shell(sleep_long() + " & echo $! > '" + pidfile.string() + "'; echo started; " + sleep_long() +
                           "; echo never");
    Clock::time_point cancelled_at;
    ChildRun r = run(c, {}, &cancel, {}, [&](std::string_view line) {
        if (line == "started") {
            wait_for_file(pidfile);
            cancelled_at = Clock::now();
            cancel = true;
        }
    });
    EXPECT_EQ(r.result.end, ChildEnd::Cancelled);
    EXPECT_LT(Clock::now() - cancelled_at, HANG_GUARD);
    EXPECT_THAT(r.lines, ElementsAre("started"));
    const std::string grandchild = wait_for_file(pidfile);
    wait_gone(grandchild);
    EXPECT_FALSE(process_alive(grandchild));
}

TEST(Child, AProgramThatIgnoresTheFirstSignalIsKilled) {
    std::atomic<bool> cancel{false};
    ChildRun r = run(shell("trap '' TERM; echo started; while :; do sleep 1; done"), {}, &cancel, {},
                [&](std::string_view) { cancel = true; });
    EXPECT_EQ(r.result.end, ChildEnd::Cancelled);
    EXPECT_LT(r.took, HANG_GUARD);
}

TEST(Child, AGrandchildHoldingThePipesCannotHoldTheRun) {
    TempDir dir;
    const fs::path pidfile = dir / "grandchild";
    // The grandchild keeps standard output and error open long after the program exits.
    ChildRun r = run(shell(sleep_long() + " & echo $! > '" + pidfile.string() + "'; echo answer; exit 0"));
    EXPECT_EQ(r.result.end, ChildEnd::Exited);
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_THAT(r.lines, ElementsAre("answer"));
    EXPECT_LT(r.took, HANG_GUARD);
    const std::string grandchild = wait_for_file(pidfile);
    wait_gone(grandchild);
    EXPECT_FALSE(process_alive(grandchild)) << "the program's group is ended after its exit";

    // One that left the group: the reading stops after the bound.
    ChildLimits limits;
    limits.drain_after_exit = std::chrono::milliseconds(300);
    const fs::path escaped = dir / "escaped";
    ChildRun e = run(shell("setsid sh -c 'echo $$ > \"" + escaped.string() + "\"; exec " + sleep_long() + "' & while [ ! -s '" +
                          escaped.string() + "' ]; do sleep 0.01; done; echo answer; exit 0"), {},
                nullptr, limits);
    EXPECT_EQ(e.result.end, ChildEnd::Exited);
    EXPECT_THAT(e.lines, ElementsAre("answer"));
    EXPECT_LT(e.took, HANG_GUARD);
    const std::string other = wait_for_file(escaped);
    if (!other.empty()) ::kill(std::stoi(other), SIGKILL);
}

TEST(Child, SearchPathAndEnvironment) {
    EXPECT_EQ(search_path_value({"/a/bin", "", "/b:c/bin", "/d"}), "/a/bin:/d");
    EXPECT_EQ(search_path_value({}), "");
    ScopedEnv a("PN_CHILD_A", "old");
    std::vector<std::string> env = environment_with({{"PN_CHILD_A", "new"}, {"PN_CHILD_B", "1"}});
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_CHILD_A=new"), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_CHILD_A=old"), 0);
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_CHILD_B=1"), 1);
}
