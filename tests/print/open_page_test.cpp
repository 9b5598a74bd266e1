// Handing the print page to the browser: the opener is watched until it ends (or the watch
// does), and the page counts as opened only once it was fetched from its server.
#include "print/open_page.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/files.hpp"
#include "print/server.hpp"
#include "support/temp_env.hpp"

namespace {

using namespace std::chrono_literals;

// The news sent while opening a fresh print page with `opener`, as short texts: "opened" or
// "failed:{error}".
std::vector<std::string> news_of(const std::vector<std::string>& opener, std::chrono::milliseconds watch = 4000ms) {
    PrintServerOptions server;
    server.served = std::make_shared<std::atomic<bool>>(false);
    Result<std::string> url = start_print_server("<p>page</p>", "default-src 'none'", server);
    EXPECT_TRUE(url.ok());
    std::vector<std::string> news;
    open_print_page(opener, url ? *url : std::string(), *server.served, [&](PageOpenNews n) {
        news.push_back(n.kind == PageOpenNews::Kind::Opened ? "opened" : "failed:" + n.error);
    }, PageOpenLimits{20ms, watch});
    return news;
}

TEST(PrintPage, TheOpenerIsWatchedAndThePageMustBeFetched) {
    FakeBin bin;
    struct Case {
        const char* what;
        const char* script;  // the opener's body; its address is $1
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // A Chromium that refuses to run as root: xdg-open gives up after some seconds.
        {"fails late without the page", "sleep 3; exit 4", {"failed:xdg-open failed with exit status 4"}},
        {"ended by a signal", "kill -9 $$", {"failed:xdg-open failed with exit status 137"}},
        // A browser started directly stays while its window is open.
        {"fetches the page and runs on", "curl -sf \"$1\" >/dev/null; exec sleep 6", {"opened"}},
        {"fetches the page, then fails", "curl -sf \"$1\" >/dev/null; sleep 1; exit 4",
         {"opened", "failed:xdg-open failed with exit status 4"}},
        // Handed on to a browser that runs already, which fetches the page a moment later.
        {"hands the page on", "(sleep 0.5; curl -sf \"$1\" >/dev/null) & exit 0", {"opened"}},
        {"hands the page on, nobody fetches it", "exit 0", {"failed:the browser did not load the page"}},
        {"runs on, nobody fetches it", "exec sleep 6", {"failed:the browser did not load the page"}},
    };
    for (const Case& c : cases) {
        bin.add("xdg-open", c.script);
        EXPECT_EQ(news_of({"xdg-open"}), c.want) << c.what;
    }
    EXPECT_EQ(news_of({(bin.path() / "missing").string()}),
              std::vector<std::string>{"failed:" + (bin.path() / "missing").string() + ": " + errno_text(ENOENT)});
}

// The opener's failure names the program, not the folder it was found in.
TEST(PrintPage, AFailingBrowserIsNamedByItsFileName) {
    FakeBin bin;
    bin.add("chromium", "exit 1");
    EXPECT_EQ(news_of({(bin.path() / "chromium").string(), "--no-sandbox"}),
              std::vector<std::string>{"failed:chromium failed with exit status 1"});
}

TEST(PrintPage, AsRootTheBrowserItselfOpensThePageWithoutItsSandbox) {
    const FoundBrowser chromium{"Chromium", "/usr/bin/chromium"};
    EXPECT_EQ(page_opener_command(true, chromium), (std::vector<std::string>{"/usr/bin/chromium", "--no-sandbox"}));
    EXPECT_EQ(page_opener_command(false, chromium), std::vector<std::string>{"xdg-open"});
    EXPECT_EQ(page_opener_command(true, std::nullopt), std::vector<std::string>{"xdg-open"});
}

}  // namespace
