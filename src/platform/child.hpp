#pragma once
// Running a helper program to its end: started from an argument vector (never through a shell)
// in its own process group, its standard input written on a thread of its own, its standard
// output handed on line by line as it arrives, the end of its standard error kept. A cancel ends
// the whole group; so does the program's own exit, so that nothing it left running can hold the
// pipes open.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ChildCommand {
    std::filesystem::path program;  // started at this path (an absolute one: the folder changes first)
    std::vector<std::string> args;  // the arguments after the program's own name
    std::filesystem::path cwd;      // the child's current folder; empty: this process's
    std::vector<std::string> env;   // the whole environment, "NAME=value"; empty: this process's
};

enum class ChildEnd {
    Exited,       // the program ended by itself; see exit_code
    Cancelled,    // the cancel flag was set and the group was ended
    StartFailed,  // the program could not be started; see error
    Complete,     // the line reader had all it wanted: the group was ended
    LineTooLong,  // a line of standard output was longer than the limit: the group was ended
};

struct ChildResult {
    ChildEnd end = ChildEnd::StartFailed;
    int exit_code = -1;        // Exited: the exit code, 128 + the signal number when a signal ended it
    std::string error;         // StartFailed: the system's description
    std::string stderr_tail;   // the last characters of standard error (invalid UTF-8 replaced)
    bool output_not_utf8 = false;  // standard output held a line that is not UTF-8: its reading stopped there
};

// The longest line taken from a line-by-line reading of another program's output (a helper
// program's standard output, a server's event stream), in bytes without its line end. A longer
// line ends the reading: one line that never ends must not take all memory.
inline constexpr size_t OUTPUT_LINE_LIMIT = size_t(64) << 20;

struct ChildLimits {
    // How often the cancel flag and the program's exit are looked at while its pipes are quiet.
    std::chrono::milliseconds poll{30};
    // After SIGTERM to the group, how long before SIGKILL follows.
    std::chrono::milliseconds term_grace{200};
    // After the program's exit, how long its pipes may stay open (held by something that left
    // the group) before the reading stops.
    std::chrono::milliseconds drain_after_exit{2000};
    // How many characters (Unicode scalar values) of standard error are kept.
    size_t stderr_tail_chars = 2000;
    // The longest line of standard output taken, in bytes (without its line feed); a longer one
    // ends the run.
    size_t max_line_bytes = OUTPUT_LINE_LIMIT;
};

// Called for each line of standard output, without its line feed and one carriage return
// before it; blank lines are skipped. A last line without a line feed counts too.
using ChildLineHandler = std::function<void(std::string_view line)>;

// A line handler that tells whether the program's output is complete: once it answers
// Complete, no more lines are read and the program's group is ended.
enum class ChildRead : uint8_t { More, Complete };
using ChildLineReader = std::function<ChildRead(std::string_view line)>;

// Runs the program to its end on the calling thread. Reading standard output stops at a line
// that is not valid UTF-8 (the pipe is then closed), and the run ends at a line longer than
// `limits.max_line_bytes`. The program is reaped only after every
// signal to its group has been sent, so a signal can never reach a process group that reused
// its number.
ChildResult run_child(const ChildCommand& command, std::string stdin_text, const std::atomic<bool>& cancel,
                      const ChildLineHandler& on_line, const ChildLimits& limits = {});
// The same with a reader that may end the run once it has the whole answer, for a program that
// prints its result and then does not exit.
ChildResult run_child_reading(const ChildCommand& command, std::string stdin_text, const std::atomic<bool>& cancel,
                              const ChildLineReader& on_line, const ChildLimits& limits = {});

// The environment of this process with each named variable set to the given value.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

// A PATH value: the folders joined with ":". A folder whose name holds ":" cannot be written in
// PATH and is left out, as are empty ones.
std::string search_path_value(const std::vector<std::filesystem::path>& folders);
