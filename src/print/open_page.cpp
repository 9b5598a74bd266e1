#include "print/open_page.hpp"

#include <unistd.h>

#include <limits>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"

std::vector<std::string> page_opener_command(bool as_root, const std::optional<FoundBrowser>& browser) {
    if (as_root && browser) return {browser->path.string(), "--no-sandbox"};
    return {"xdg-open"};
}

std::vector<std::string> page_opener_command() { return page_opener_command(::geteuid() == 0, find_chromium_browser()); }

namespace {
// What the opener's exit code reads as while it runs.
constexpr int RUNNING = std::numeric_limits<int>::min();
}  // namespace

void open_print_page(const std::vector<std::string>& opener, const std::string& url, const std::atomic<bool>& served,
                     const std::function<void(PageOpenNews)>& send, const PageOpenLimits& limits) {
    std::vector<std::string> argv = opener;
    argv.push_back(url);
    SpawnOptions options;
    options.discard_output = true;
    Result<ChildProcess> child = spawn_process(argv, options);
    if (!child) return send({PageOpenNews::Kind::Failed, child.error()});

    const auto end = std::chrono::steady_clock::now() + limits.watch;
    bool opened = false, exited = false;
    for (;;) {
        // The exit is looked at before the page: an opener that failed after the browser fetched
        // the page still sends Opened first.
        const int code = exited ? 0 : try_wait_process(child->pid).value_or(RUNNING);
        if (!opened && served.load()) {
            opened = true;
            send({PageOpenNews::Kind::Opened, {}});
        }
        if (code != RUNNING && code != 0) return send({PageOpenNews::Kind::Failed, exit_status_error(argv[0], code)});
        // Handed on to a browser that runs already: the page is still waited for.
        if (code == 0) exited = true;
        if (exited && opened) return;
        if (std::chrono::steady_clock::now() >= end) {
            if (!exited) reap_in_background(child->pid);
            if (!opened) send({PageOpenNews::Kind::Failed, "the browser did not load the page"});
            return;
        }
        std::this_thread::sleep_for(limits.poll);
    }
}

Status start_print_page_thread(std::vector<std::string> opener, std::string url, std::shared_ptr<std::atomic<bool>> served,
                               Channel<PageOpenNews>::Sender news, std::function<void()> request_repaint,
                               PageOpenLimits limits) {
    try {
        std::thread([opener = std::move(opener), url = std::move(url), served = std::move(served), news = std::move(news),
                     repaint = std::move(request_repaint), limits]() mutable {
            set_thread_name("pn-print-open");
            open_print_page(opener, url, *served, [&](PageOpenNews n) {
                news.send(std::move(n));
                if (repaint) repaint();
            }, limits);
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return {};
}
