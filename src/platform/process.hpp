#pragma once
// Child processes: started from an argument vector (never through a shell), each in its own
// process group so that ending it ends everything it started.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/result.hpp"

struct SpawnOptions {
    std::filesystem::path cwd;              // empty: the current folder
    std::vector<std::string> env;           // "NAME=value" entries; empty: inherit the environment
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    bool discard_output = false;            // standard output and error not piped go to /dev/null
    bool new_process_group = true;
};

struct ChildProcess {
    pid_t pid = -1;
    int stdin_fd = -1;   // write end, when piped
    int stdout_fd = -1;  // read end, when piped
    int stderr_fd = -1;  // read end, when piped
};

// Starts argv[0] found on PATH (or at its path when it holds a '/').
Result<ChildProcess> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Waits for the child and returns its exit code (128 + signal number when a signal ended it).
int wait_process(pid_t pid);
// Returns the exit code if the child has ended, without waiting.
std::optional<int> try_wait_process(pid_t pid);
// The same without reaping the child: one that has ended stays a zombie until wait_process, so
// its number, and with it its process group's, cannot be taken by another process meanwhile and
// kill_process_tree still reaches only what it started. -1 when there is no such child.
std::optional<int> exit_code_if_ended(pid_t pid);
// Ends the child's whole process group: SIGTERM, then SIGKILL after `grace_ms`.
void kill_process_tree(pid_t pid, int grace_ms = 100);
// Waits for a child on a detached thread so it never lingers as a zombie.
void reap_in_background(pid_t pid);
// Runs a command to its end and returns its standard output (standard error discarded).
struct CommandOutput {
    int exit_code = -1;
    std::string out;
    std::string err;  // filled by run_command_within only
};
Result<CommandOutput> run_command(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Runs a command with both outputs captured. When it has not ended within `limit`, its whole
// process group is ended and the result is the error "{argv[0]} did not answer in time".
Result<CommandOutput> run_command_within(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                         const SpawnOptions& options = {});
// Starts a program for the user (a settings window, an opener) with its output discarded and
// gives it `wait_ms` to fail: a non-zero exit status within that time is the error; one still
// running then counts as started and is reaped in the background.
Status launch_program(const std::vector<std::string>& argv, int wait_ms = 2000);
// The error of a program started for the user that ended with a non-zero status:
// "{name} failed with exit status {code}", the name being the program's file name.
std::string exit_status_error(const std::string& program, int code);
// This process's environment with each "NAME=value" of `overrides` in place of the entry of
// the same name (or added).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);
// The path of an executable found on PATH (empty when none).
std::filesystem::path find_on_path(const std::string& name);
// True when `path` names a regular file (after following links) that this user may execute.
bool is_executable_file(const std::filesystem::path& path);
// The absolute entries of PATH, in order. Empty and relative entries are left out: they would
// search the current folder, never wanted for a program that is handed the user's notes.
std::vector<std::filesystem::path> absolute_path_entries();
void close_fd(int& fd);
