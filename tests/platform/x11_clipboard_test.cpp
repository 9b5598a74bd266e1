#include "platform/x11_clipboard.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_env.hpp"

extern char** environ;

namespace {

// A program started with an argument vector, its standard output read through a pipe; ended
// with SIGKILL when the test is over.
class Spawned {
public:
    Spawned(std::vector<std::string> args, int keep_fd = -1) {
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
    ~Spawned() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // The first line written, waiting up to 20 s.
    std::string first_line() {
        std::string line;
        char ch;
        pollfd p{fd_, POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 20000) > 0 && read(fd_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        return line;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// An X server of the test's own; $DISPLAY names it while the test runs.
class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Xvfb writes the display number it chose to descriptor 3. Without -noreset it starts
        // itself over when its last client leaves (an owner ended between cases), and a read
        // connecting in that moment finds no display.
        xvfb_ = std::make_unique<Spawned>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0",
                                                                   "320x240x24", "-nolisten", "tcp"},
                                          3);
        const std::string number = xvfb_->first_line();
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        env_ = std::make_unique<ScopedEnv>("DISPLAY", display_);
    }

    // Starts the stand-in owner serving `text` and waits until it holds the clipboard.
    void own(const std::string& text, const std::string& mode, size_t chunk) {
        {
            std::ofstream f(dir_ / "clip.txt", std::ios::binary);
            f << text;
        }
        owner_ = std::make_unique<Spawned>(
            std::vector<std::string>{PN_CLIPBOARD_OWNER, (dir_ / "clip.txt").string(), mode, std::to_string(chunk)});
        ASSERT_EQ(owner_->first_line(), "ready");
    }

    X11ClipboardRead read(size_t max_bytes = size_t(256) << 20) {
        X11ClipboardLimits limits;
        limits.step_timeout = std::chrono::milliseconds(2000);
        limits.max_bytes = max_bytes;
        return read_x11_clipboard(display_.c_str(), 0, limits);
    }

    TempDir dir_;
    std::string display_;
    std::unique_ptr<Spawned> xvfb_;
    std::unique_ptr<ScopedEnv> env_;
    std::unique_ptr<Spawned> owner_;
};

// About `bytes` bytes of text in several scripts, the lines numbered so that a lost or repeated
// piece shows.
std::string mixed_text(size_t bytes) {
    std::string s;
    for (int line = 0; s.size() < bytes; ++line)
        s += std::to_string(line) + " Notes ノートの本文です。 مرحبا بالعالم — café 🙂\n";
    return s;
}

TEST_F(X11Clipboard, ClipboardTextArrivesWholeInEveryWayAnOwnerHandsItOver) {
    struct Case {
        const char* what;
        std::string text;
        const char* mode;
        size_t chunk;
        std::string want;
    } cases[] = {
        {"a small text at once", "short text — ノート", "utf8", 0, "short text — ノート"},
        {"20 KB in increments", mixed_text(20000), "utf8", 4096, mixed_text(20000)},
        {"1 MB in increments", mixed_text(1 << 20), "utf8", 65536, mixed_text(1 << 20)},
        // Increments that split characters between them.
        {"1 MB in odd increments", mixed_text(1 << 20), "utf8", 4099, mixed_text(1 << 20)},
        {"6 MB at once", mixed_text(6 << 20), "utf8", 0, mixed_text(6 << 20)},
        {"ISO 8859-1 from an owner without UTF-8", "caf\xE9 na\xEFve", "string", 0, "café naïve"},
        {"an empty text", "", "utf8", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(c.text, c.mode, c.chunk);
        const X11ClipboardRead r = read();
        EXPECT_EQ(r.end, X11ClipboardEnd::Text) << r.detail;
        EXPECT_EQ(r.text.size(), c.want.size());
        EXPECT_TRUE(r.text == c.want);
        owner_.reset();
    }
}

TEST_F(X11Clipboard, AClipboardThatCannotBeReadIsAnErrorAndNeverAHang) {
    struct Case {
        const char* what;
        const char* mode;
        size_t chunk;
        size_t max_bytes;
        X11ClipboardEnd want;
    } cases[] = {
        {"owner never answers", "mute", 0, size_t(1) << 20, X11ClipboardEnd::TimedOut},
        {"owner stops after announcing increments", "stall", 4096, size_t(1) << 20, X11ClipboardEnd::TimedOut},
        {"owner holds no text", "refuse", 0, size_t(1) << 20, X11ClipboardEnd::NoText},
        {"larger than the limit, announced", "utf8", 4096, 10000, X11ClipboardEnd::TooLarge},
        {"larger than the limit, at once", "utf8", 0, 10000, X11ClipboardEnd::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(mixed_text(50000), c.mode, c.chunk);
        const X11ClipboardRead r = read(c.max_bytes);
        EXPECT_EQ(r.end, c.want) << r.detail;
        EXPECT_TRUE(r.text.empty());
        owner_.reset();
    }
    // Nobody holds the clipboard now: nothing to paste.
    EXPECT_EQ(read().end, X11ClipboardEnd::Empty);
    // No X server there.
    EXPECT_EQ(read_x11_clipboard("/nonexistent/x11:0", 0).end, X11ClipboardEnd::NoDisplay);
}

// When a window of the program's own connection holds the clipboard, the reader asks nothing:
// the program could not answer while the reader holds up its event loop.
TEST_F(X11Clipboard, AClipboardHeldByTheProgramItselfIsLeftToIt) {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t main_window = xcb_generate_id(c), holder = xcb_generate_id(c);
    for (xcb_window_t w : {main_window, holder})
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(a, nullptr);
    xcb_set_selection_owner(c, holder, a->atom, XCB_CURRENT_TIME);
    std::free(a);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    X11ClipboardLimits limits;
    limits.step_timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(read_x11_clipboard(display_.c_str(), main_window, limits).end, X11ClipboardEnd::OwnedHere);
    // Once another program takes the clipboard, it is asked.
    own("other", "utf8", 0);
    EXPECT_EQ(read_x11_clipboard(display_.c_str(), main_window, limits).end, X11ClipboardEnd::Text);
    xcb_disconnect(c);
}

}  // namespace
