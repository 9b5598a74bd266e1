#pragma once
// Handing the print page to the user's browser, and finding out whether that worked. The opener
// (xdg-open, or as root the Chromium-based browser itself) runs as a child that is watched on a
// thread of its own: it fails when it ends with a non-zero status, at whatever time, and the page
// counts as opened only once the browser has fetched it from its print server. What the opener
// started for a page that was never fetched is ended once nobody can fetch it any more.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel.hpp"
#include "print/export.hpp"
#include "text/result.hpp"

// What became of handing the page over, sent by the watching thread: Opened once the page was
// fetched; Failed with the reason when the opener failed or the page was never fetched. An
// opener that fails after the page was fetched sends Failed after Opened.
struct PageOpenNews {
    enum class Kind : uint8_t { Opened, Failed };
    Kind kind = Kind::Opened;
    std::string error;  // Failed: why
};

struct PageOpenLimits {
    // How often the opener and the page are looked at.
    std::chrono::milliseconds poll{50};
    // How long the opener is watched and the page waited for: the print server's own wait, after
    // which nobody can fetch the page any more.
    std::chrono::milliseconds watch{120000};
    // How long an opener that is ended has after SIGTERM before SIGKILL follows.
    std::chrono::milliseconds end_grace{500};
};

// The command that opens a web page for the user, without the address. As root it is the
// Chromium-based browser `browser` with --no-sandbox, as the PDF export starts it: a Chromium
// that xdg-open starts for root refuses to run. Otherwise, or without a browser, xdg-open.
std::vector<std::string> page_opener_command(bool as_root, const std::optional<FoundBrowser>& browser);
// The same for the user running this program and the browser installed.
std::vector<std::string> page_opener_command();

// Starts `opener` with the address `url` as its last argument and watches it and `served` (the
// print server's flag) on the calling thread, handing each piece of news to `send`: Opened as
// soon as the page has been served; Failed as soon as the opener ends with a non-zero status
// (it cannot be started: the system's reason); Failed "the browser did not load the page" when
// the watch ends with the page unserved. The opener runs in a process group of its own. Once
// nobody will load the page (the opener failed, the watch ended, or `stop` was asked for: the
// program quits) with the page unserved, that group is ended, so neither the opener nor a
// browser it forked stays behind. An opener whose page was served is the user's browser showing
// it: it is left to run and reaped in the background.
void open_print_page(const std::vector<std::string>& opener, const std::string& url, const std::atomic<bool>& served,
                     const std::function<void(PageOpenNews)>& send, const PageOpenLimits& limits = {},
                     std::stop_token stop = {});

// The threads ("pn-print-open") that watch the print pages handed to the browser, one for each
// page, each running open_print_page and asking for a repaint after each piece of news. Ending
// them (end_all, or letting go of the object) stops every watch at once and waits for it: the
// openers of pages not loaded are ended with everything they started.
class PrintPageWatches {
public:
    PrintPageWatches() = default;
    PrintPageWatches(PrintPageWatches&&) noexcept = default;
    PrintPageWatches& operator=(PrintPageWatches&& other) noexcept;
    ~PrintPageWatches() { end_all(); }

    // Starts a watch; the watches that have ended are let go. Fails only when no thread can be
    // started.
    Status start(std::vector<std::string> opener, std::string url, std::shared_ptr<std::atomic<bool>> served,
                 Channel<PageOpenNews>::Sender news, std::function<void()> request_repaint, PageOpenLimits limits = {});
    // Stops every watch and waits for its thread.
    void end_all();

private:
    struct Watch {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;  // set by the thread as its last step
    };
    std::vector<Watch> watches_;
};
