#include "print/open_page.hpp"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"

std::vector<std::string> page_opener_command(bool as_root, const std::optional<FoundBrowser>& browser) {
    if (as_root && browser) return {browser->path.string(), "--no-sandbox"};
    return {"xdg-open"};
}

std::vector<std::string> page_opener_command() { return page_opener_command(::geteuid() == 0, find_chromium_browser()); }

void open_print_page(const std::vector<std::string>& opener, const std::string& url, const std::atomic<bool>& served,
                     const std::function<void(PageOpenNews)>& send, const PageOpenLimits& limits, std::stop_token stop) {
    std::vector<std::string> argv = opener;
    argv.push_back(url);
    SpawnOptions options;
    options.discard_output = true;
    options.new_process_group = true;
    Result<ChildProcess> child = spawn_process(argv, options);
    if (!child) return send({PageOpenNews::Kind::Failed, child.error()});
    const pid_t pid = child->pid;  // also the number of its process group
    // The opener is reaped only after its group was ended (or left to the user): until then its
    // number stays taken, so the group ended is the one it started.
    auto end_group = [&] {
        kill_process_tree(pid, static_cast<int>(limits.end_grace.count()));
        (void)wait_process(pid);
    };

    // Wakes the waits below at once when `stop` is asked for.
    std::mutex mutex;
    std::condition_variable_any wake;
    const auto end = std::chrono::steady_clock::now() + limits.watch;
    bool opened = false;
    for (;;) {
        // The exit is looked at before the page: an opener that failed after the browser fetched
        // the page still sends Opened first.
        const std::optional<int> code = exit_code_if_ended(pid);
        if (!opened && served.load()) {
            opened = true;
            send({PageOpenNews::Kind::Opened, {}});
        }
        if (code && *code != 0) {
            // A failed opener is told at once. Whatever it started for a page not fetched
            // goes with it: the page counts as not opened, and nothing waits for it. A child
            // that is no longer ours to wait for (-1) is never signalled: its number may be
            // another program's by now.
            if (*code != -1) {
                if (opened) (void)wait_process(pid);
                else end_group();
            }
            return send({PageOpenNews::Kind::Failed, exit_status_error(argv[0], *code)});
        }
        if (code && opened) {
            (void)wait_process(pid);
            return;
        }
        // Handed on (exit 0) or still running: the page is waited for until the watch ends.
        const bool stopping = stop.stop_requested();
        if (stopping || std::chrono::steady_clock::now() >= end) {
            if (opened) {
                reap_in_background(pid);
                return;
            }
            // Nobody can fetch the page any more: the opener and what it started are ended.
            end_group();
            if (!stopping) send({PageOpenNews::Kind::Failed, "the browser did not load the page"});
            return;
        }
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, limits.poll, [] { return false; });
    }
}

PrintPageWatches& PrintPageWatches::operator=(PrintPageWatches&& other) noexcept {
    if (this != &other) {
        end_all();
        watches_ = std::move(other.watches_);
    }
    return *this;
}

Status PrintPageWatches::start(std::vector<std::string> opener, std::string url, std::shared_ptr<std::atomic<bool>> served,
                               Channel<PageOpenNews>::Sender news, std::function<void()> request_repaint,
                               PageOpenLimits limits) {
    std::erase_if(watches_, [](const Watch& w) { return w.ended->load(); });  // joined as they go
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::jthread thread([opener = std::move(opener), url = std::move(url), served = std::move(served),
                             news = std::move(news), repaint = std::move(request_repaint), limits,
                             ended](std::stop_token stop) mutable {
            set_thread_name("pn-print-open");
            open_print_page(opener, url, *served, [&](PageOpenNews n) {
                news.send(std::move(n));
                if (repaint) repaint();
            }, limits, stop);
            ended->store(true);
        });
        watches_.push_back(Watch{std::move(thread), std::move(ended)});
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return {};
}

void PrintPageWatches::end_all() {
    // All are asked first, so their openers end side by side.
    for (Watch& w : watches_) w.thread.request_stop();
    watches_.clear();
}
