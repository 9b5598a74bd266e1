/*
 * Starts child processes with posix_spawnp and collects what they write. spawn_process makes
 * close-on-exec pipes for the streams asked for, maps their child ends onto descriptors 0, 1 and
 * 2, resets signals, and returns the parent ends in a ChildProcess for the caller to close and
 * reap. run_command, run_command_within and launch_program build on it, and each one reaps its
 * child through wait_process, try_wait_process or reap_in_background. Exit codes follow the
 * shell's rule: 128 plus the signal number when a signal ended the child. find_on_path and
 * absolute_path_entries split PATH on ':'.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.hpp"

extern char** environ;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Result<ChildProcess> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return Error{"no program to start"};
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // With O_CLOEXEC the parent's ends never reach a child. The dup2 in the file actions gives the
    // child unflagged copies on 0, 1 and 2.
    if ((options.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || (options.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) ||
        (options.pipe_stderr && ::pipe2(err, O_CLOEXEC) != 0)) {
        // errno is saved first because close may change it.
        int e = errno;
        close_all();
        return Error{errno_text(e)};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int devnull_flags = O_RDWR;
    // A stdin that is not piped is always /dev/null, so the child never reads the parent's input.
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", devnull_flags, 0);
    // When not piped and not discarded, output is inherited from the parent.
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else if (options.discard_output) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (options.pipe_stderr) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    else if (options.discard_output) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored dispositions survive exec, so SIGPIPE, SIGTERM and SIGINT are reset to their
    // defaults; the empty mask unblocks every signal in the child.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes a new group whose id is the child's pid, which kill_process_tree relies on
        // by passing the pid to killpg.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    sigset_t def, mask;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGINT);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> args;
    // posix_spawn takes char* const[]; the strings belong to `argv`, which outlives the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (!options.env.empty()) {
        for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, so rc is what gets reported.
    int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), options.env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        close_all();
        return Error{argv[0] + ": " + errno_text(rc)};
    }
    ChildProcess child;
    child.pid = pid;
    // The parent closes the child's ends; otherwise its own copy of a write end would keep reads
    // from ever reaching end of file. Streams that were not piped stay -1.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    child.stdin_fd = in[1];
    child.stdout_fd = out[0];
    child.stderr_fd = err[0];
    return child;
}

namespace {
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGKILL (9), for example, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

int wait_process(pid_t pid) {
    int status = 0;
    // Retried after a signal; any other failure, such as no such child, gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return exit_code_of(status);
}

std::optional<int> try_wait_process(pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // 0 from waitpid means still running, which gives nullopt; ECHILD, when the child is already
    // reaped or is not ours, gives -1.
    if (r == pid) return exit_code_of(status);
    if (r < 0 && errno == ECHILD) return -1;
    return std::nullopt;
}

std::optional<int> exit_code_if_ended(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        // With WNOHANG and no ended child, waitid returns 0 and leaves si_pid at 0, hence the
        // zeroed info. WNOWAIT keeps the child waitable.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno == EINTR) continue;
        return -1;
    }
    if (info.si_pid != pid) return std::nullopt;  // still running
    // For CLD_KILLED and CLD_DUMPED, si_status holds the signal number.
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void kill_process_tree(pid_t pid, int grace_ms) {
    // killpg with 0 would signal this program's own group.
    if (pid <= 0) return;
    ::killpg(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 only probes whether any member can still be signalled. The check runs every 5
        // ms, so the default 100 ms makes about 20 probes.
        if (::killpg(pid, 0) != 0) return;  // the whole group is gone
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::killpg(pid, SIGKILL);
}

void reap_in_background(pid_t pid) {
    if (pid <= 0) return;
    std::thread([pid] { wait_process(pid); }).detach();
}

Result<CommandOutput> run_command(const std::vector<std::string>& argv, const SpawnOptions& options_in) {
    // Copied so the caller's options stay as they were; stdout is always piped here.
    SpawnOptions options = options_in;
    options.pipe_stdout = true;
    auto child = spawn_process(argv, options);
    if (!child) return Error{child.error()};
    CommandOutput result;
    char buf[4096];
    for (;;) {
        // Read until end of file, which comes only once every process holding the write end has
        // closed it.
        ssize_t n = ::read(child->stdout_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buf, static_cast<size_t>(n));
    }
    close_fd(child->stdout_fd);
    close_fd(child->stdin_fd);
    close_fd(child->stderr_fd);
    // All parent ends are closed before waiting.
    result.exit_code = wait_process(child->pid);
    return result;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st;
    // stat follows links; access judges by the real user id.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> absolute_path_entries() {
    std::vector<std::filesystem::path> dirs;
    const char* path = std::getenv("PATH");
    std::string_view p = path ? path : "";
    size_t start = 0;
    // An unset or empty PATH gives no entries. "/usr/bin::bin:/opt/x" gives /usr/bin and /opt/x,
    // leaving out the empty and the relative entry.
    while (!p.empty() && start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string_view::npos) end = p.size();
        if (end > start && p[start] == '/') dirs.emplace_back(std::string(p.substr(start, end - start)));
        start = end + 1;
    }
    return dirs;
}

std::filesystem::path find_on_path(const std::string& name) {
    // A name holding '/' is not searched but checked as given, relative to the current folder.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? std::filesystem::path(name) : std::filesystem::path();
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        // An empty entry means the current folder.
        std::string dir = end > start ? p.substr(start, end - start) : std::string(1, '.');
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

Result<CommandOutput> run_command_within(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                         const SpawnOptions& options_in) {
    SpawnOptions options = options_in;
    options.pipe_stdout = true;
    // Both streams are read in one poll loop, so a child blocked writing one of them never stalls
    // the reading of the other.
    options.pipe_stderr = true;
    auto child = spawn_process(argv, options);
    if (!child) return Error{child.error()};
    // Nothing is written, so stdin is closed at once and a child reading it sees end of file.
    close_fd(child->stdin_fd);
    CommandOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    char buf[4096];
    while (child->stdout_fd >= 0 || child->stderr_fd >= 0) {
        // The time left is worked out again on each pass, so the one deadline holds across many
        // reads.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (child->stdout_fd >= 0) fds[n++] = {child->stdout_fd, POLLIN, 0};
        if (child->stderr_fd >= 0) fds[n++] = {child->stderr_fd, POLLIN, 0};
        int r = ::poll(fds, n, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // Any other poll failure ends reading without timing out; waiting below still stops at the
        // deadline.
        if (r < 0) break;
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP or POLLERR with no data still leads to a read of 0, which closes that
            // stream; the loop ends once both are closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Compared before any close sets the field to -1.
            const bool is_out = fds[i].fd == child->stdout_fd;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close_fd(is_out ? child->stdout_fd : child->stderr_fd);
                continue;
            }
            (is_out ? result.out : result.err).append(buf, static_cast<size_t>(got));
        }
    }
    close_fd(child->stdout_fd);
    close_fd(child->stderr_fd);
    if (!timed_out) {
        // Both outputs are closed; the program may still be on its way out.
        for (;;) {
            if (std::optional<int> code = try_wait_process(child->pid)) {
                result.exit_code = *code;
                return result;
            }
            // Waiting for the exit is bounded by the same deadline; past it, the child is ended as
            // if it had timed out.
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Default grace of 100 ms; wait_process then reaps the child.
    kill_process_tree(child->pid);
    wait_process(child->pid);
    return Error{argv[0] + " did not answer in time"};
}

Status launch_program(const std::vector<std::string>& argv, int wait_ms) {
    SpawnOptions options;
    options.discard_output = true;
    auto child = spawn_process(argv, options);
    if (!child) return Error{child.error()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (std::optional<int> code = try_wait_process(child->pid)) {
            // A program that exits with 0 within `wait_ms` has succeeded.
            if (*code == 0) return {};
            return Error{exit_status_error(argv[0], *code)};
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running after `wait_ms`: counted as started.
    reap_in_background(child->pid);
    return {};
}

std::string exit_status_error(const std::string& program, int code) {
    // "/usr/bin/xdg-open" with code 4 gives "xdg-open failed with exit status 4".
    return std::filesystem::path(program).filename().string() + " failed with exit status " + std::to_string(code);
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    // The text before the first '=', or the whole entry when it holds none.
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        bool replaced = false;
        for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
        if (!replaced) env.emplace_back(entry);
    }
    // Overrides come last, in their own order. With HOME=/h and PATH=/bin inherited, {"HOME=/x"}
    // gives PATH=/bin, HOME=/x.
    for (const auto& o : overrides) env.push_back(o);
    return env;
}
