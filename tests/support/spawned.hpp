#pragma once
// Programs a test starts and ends: helpers, and an X server of the test's own.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

// A program started with an argument vector, its standard output (or the descriptor `keep_fd`)
// read through a pipe; ended with SIGKILL when the test is over.
class Spawned {
public:
    explicit Spawned(std::vector<std::string> args, int keep_fd = -1);
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // The next line written (the first, at the first call), waiting for each character up to the
    // hang guard.
    std::string first_line() { return next_line(); }
    std::string next_line();
    // Sends `signal` and waits until the program has ended.
    void end(int signal);

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Xvfb on a display it found free itself (tests run side by side); `display` names it (":N"),
// empty when it did not start. Without -noreset it would start itself over whenever its last
// client leaves, and a client connecting in that moment would find no display.
struct TestXvfb {
    std::unique_ptr<Spawned> server;
    std::string display;
};
TestXvfb start_test_xvfb();
