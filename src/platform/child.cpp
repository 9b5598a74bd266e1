#include "platform/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Writes the whole text to the child's standard input and closes it. Runs on its own thread so
// that a large prompt never blocks the reading of the child's output. Stops early when the
// child closes its end, or when `stop` is set (the run is over and nothing reads any more).
void write_stdin(int fd, std::string text, const std::atomic<bool>& stop) {
    // A write to a closed pipe gives EPIPE here; its SIGPIPE is kept from this process.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    bool broken = false;
    while (done < text.size() && !stop.load(std::memory_order_relaxed)) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            broken = errno == EPIPE;
            break;
        }
    }
    ::close(fd);
    if (broken) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Keeps the end of a byte stream, enough for `chars` characters.
class Tail {
public:
    explicit Tail(size_t chars) : chars_(chars), keep_(chars * 4 + 4) {}
    void add(std::string_view bytes) {
        bytes_.append(bytes);
        if (bytes_.size() > keep_ * 4) {
            bytes_.erase(0, bytes_.size() - keep_);
            cut_ = true;
        }
    }
    std::string text() const {
        std::string_view b = bytes_;
        // A cut may have split a character: skip its continuation bytes.
        if (cut_)
            for (int i = 0; i < 3 && !b.empty() && (static_cast<unsigned char>(b.front()) & 0xC0) == 0x80; ++i)
                b.remove_prefix(1);
        std::string t = decode_utf8_lossy(b).text;
        const size_t count = utf8_char_count(t);
        if (count > chars_) t.erase(0, char_to_byte(t, count - chars_));
        return t;
    }

private:
    size_t chars_, keep_;
    std::string bytes_;
    bool cut_ = false;
};

// Splits standard output into lines and hands on the non-blank ones. Each byte is looked at
// once: a read only searches the bytes it brought for the next line feed.
class Lines {
public:
    enum class State : uint8_t { Reading, Invalid, TooLong, Complete };
    Lines(const ChildLineReader& on_line, size_t max_line) : on_line_(on_line), max_line_(max_line) {}
    // Reading while more lines are wanted; otherwise why the reading ends.
    State add(std::string_view bytes) {
        if (state_ != State::Reading) return state_;
        const size_t old = pending_.size();
        pending_.append(bytes);
        size_t start = 0;
        for (size_t nl, from = old; (nl = pending_.find('\n', from)) != std::string::npos; start = from = nl + 1) {
            if (nl - start > max_line_ + 1) return state_ = State::TooLong;  // one carriage return may end it
            take(std::string_view(pending_).substr(start, nl - start));
            if (state_ != State::Reading) return state_;
        }
        pending_.erase(0, start);
        if (pending_.size() > max_line_ + 1) state_ = State::TooLong;
        return state_;
    }
    State finish() {
        if (state_ == State::Reading && !pending_.empty()) {
            if (pending_.size() > max_line_) state_ = State::TooLong;
            else take(pending_);
        }
        pending_.clear();
        return state_;
    }

private:
    void take(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > max_line_) {
            state_ = State::TooLong;
            return;
        }
        if (!is_valid_utf8(line)) {
            state_ = State::Invalid;
            return;
        }
        if (line.find_first_not_of(" \t\r\f\v") == std::string_view::npos) return;
        if (on_line_ && on_line_(line) == ChildRead::Complete) state_ = State::Complete;
    }
    const ChildLineReader& on_line_;
    const size_t max_line_;
    std::string pending_;
    State state_ = State::Reading;
};

int exit_code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

}  // namespace

ChildResult run_child(const ChildCommand& command, std::string stdin_text, const std::atomic<bool>& cancel,
                      const ChildLineHandler& on_line, const ChildLimits& limits) {
    const ChildLineReader reader = [&on_line](std::string_view line) {
        if (on_line) on_line(line);
        return ChildRead::More;
    };
    return run_child_reading(command, std::move(stdin_text), cancel, reader, limits);
}

ChildResult run_child_reading(const ChildCommand& command, std::string stdin_text, const std::atomic<bool>& cancel,
                              const ChildLineReader& on_line, const ChildLimits& limits) {
    ChildResult result;
    std::vector<std::string> argv;
    argv.reserve(command.args.size() + 1);
    argv.push_back(command.program.string());
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    SpawnOptions options;
    options.cwd = command.cwd;
    options.env = command.env;
    options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = true;
    options.new_process_group = true;
    Result<ChildProcess> spawned = spawn_process(argv, options);
    if (!spawned) {
        result.end = ChildEnd::StartFailed;
        result.error = spawned.error();
        return result;
    }
    ChildProcess child = *spawned;
    const pid_t pid = child.pid;  // also the number of its process group

    std::atomic<bool> stop_writer{false};
    std::thread writer(write_stdin, child.stdin_fd, std::move(stdin_text), std::cref(stop_writer));
    child.stdin_fd = -1;  // the writer closes it

    Tail err_tail(limits.stderr_tail_chars);
    Lines lines(on_line, limits.max_line_bytes);
    // Set once the reading of standard output has ended on its own (complete, too long or not
    // UTF-8): the end of the run.
    std::optional<ChildEnd> read_end;
    auto stop_reading = [&](Lines::State state) {
        if (state == Lines::State::Reading || read_end) return;
        close_fd(child.stdout_fd);
        if (state == Lines::State::Invalid) {
            result.output_not_utf8 = true;
            return;  // the program may still end by itself
        }
        read_end = state == Lines::State::Complete ? ChildEnd::Complete : ChildEnd::LineTooLong;
    };
    bool cancelled = false, exited = false, term_sent = false, kill_sent = false;
    Clock::time_point exited_at{}, kill_at{};
    // The child stays unreaped (a zombie once it exits) until the loop is over, so its number
    // stays taken and every signal below reaches its own group and no other.
    auto end_group = [&] {
        if (term_sent) return;
        ::killpg(pid, SIGTERM);
        term_sent = true;
        kill_at = Clock::now() + limits.term_grace;
    };
    std::vector<char> buffer(size_t(64) << 10);
    char* const buf = buffer.data();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!cancelled && cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            end_group();
        }
        if (read_end) end_group();
        if (!exited) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                exited = true;
                exited_at = now;
                result.exit_code = exit_code_of(info);
                // Whatever the program left running goes with it.
                end_group();
            } else if (errno == ECHILD) {
                exited = true;
                exited_at = now;
            }
        }
        if (term_sent && !kill_sent && now >= kill_at) {
            ::killpg(pid, SIGKILL);
            kill_sent = true;
        }
        if (exited && child.stdout_fd < 0 && child.stderr_fd < 0) break;
        if (exited && now - exited_at >= limits.drain_after_exit) break;

        pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(limits.poll.count()));
        if (ready <= 0) continue;
        if (fds[0].revents) {
            ssize_t n = ::read(child.stdout_fd, buf, buffer.size());
            if (n > 0) {
                stop_reading(lines.add(std::string_view(buf, size_t(n))));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                stop_reading(lines.finish());
                close_fd(child.stdout_fd);
            }
        }
        if (fds[1].revents) {
            ssize_t n = ::read(child.stderr_fd, buf, buffer.size());
            if (n > 0) err_tail.add(std::string_view(buf, size_t(n)));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(child.stderr_fd);
        }
    }
    if (child.stdout_fd >= 0) stop_reading(lines.finish());
    close_fd(child.stdout_fd);
    close_fd(child.stderr_fd);
    stop_writer.store(true, std::memory_order_relaxed);
    writer.join();
    // Every signal has been sent: now the child may be reaped.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.stderr_tail = err_tail.text();
    result.end = cancelled ? ChildEnd::Cancelled : read_end ? *read_end : ChildEnd::Exited;
    return result;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) replaced = replaced || name == key;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

std::string search_path_value(const std::vector<std::filesystem::path>& folders) {
    std::string out;
    for (const auto& folder : folders) {
        const std::string s = folder.string();
        if (s.empty() || s.find(':') != std::string::npos) continue;
        if (!out.empty()) out += ':';
        out += s;
    }
    return out;
}
