#include "support/spawned.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/hang_guard.hpp"

extern char** environ;

Spawned::Spawned(std::vector<std::string> args, int keep_fd) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The read end is closed first: when it has the number the write end goes to (3, in a
    // process with nothing else open), closing it after the dup would close that.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_adddup2(&fa, out[1], keep_fd >= 0 ? keep_fd : 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    fd_ = out[0];
}

Spawned::~Spawned() {
    end(SIGKILL);
    if (fd_ >= 0) close(fd_);
}

std::string Spawned::next_line() {
    std::string line;
    char ch;
    pollfd p{fd_, POLLIN, 0};
    const int wait_ms = static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count());
    while (pid_ > 0 && poll(&p, 1, wait_ms) > 0 && read(fd_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    return line;
}

void Spawned::end(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

TestXvfb start_test_xvfb() {
    TestXvfb x;
    // Xvfb writes the display number it chose to descriptor 3.
    x.server = std::make_unique<Spawned>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "320x240x24", "-nolisten", "tcp"},
        3);
    const std::string number = x.server->first_line();
    if (!number.empty()) x.display = ":" + number;
    return x;
}
