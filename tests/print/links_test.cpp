/*
 * Tests check which link addresses are accepted and that accepted ones reach the desktop opener
 * unchanged. normalize_link_url is checked against a table of addresses. open_web_url and
 * open_safe_link run against a fake xdg-open that FakeBin puts on the search path. The fake
 * appends its argument count and first argument to a log file, so each test reads back exactly
 * what the opener received, or checks that no log ever appears.
 */
#include "print/links.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

TEST(NormalizeLinkUrl, SafeAndUnsafeAddresses) {
    struct Case {
        const char* address;
        std::optional<std::string> want;
    };
    // An empty want means the address is refused. A kept address shows that only white space at
    // the ends is trimmed and that the scheme's case is preserved.
    const Case cases[] = {
        {"https://host/a", "https://host/a"},
        {"HTTPS://host/a", "HTTPS://host/a"},  // scheme compared ignoring case, case kept
        {"http://x", "http://x"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"MailTo:a@b.c", "MailTo:a@b.c"},
        {"  https://host/a \t\n", "https://host/a"},          // trimmed
        {"\u3000https://host/a\u00a0", "https://host/a"},      // Unicode white space trimmed
        {"https://", std::nullopt},                            // nothing after the scheme
        {"http://", std::nullopt},
        {"mailto:", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"pic.png", std::nullopt},
        {"ftp://host/x", std::nullopt},
        {"https://host/a b", std::nullopt},          // inner space
        {"https://host/a\nb", std::nullopt},         // inner line feed
        {"https://host/\x7f", std::nullopt},         // DEL
        {"https://host/\xc2\x85x", std::nullopt},    // U+0085
        {"https://host/\xe2\x80\x83x", std::nullopt}, // U+2003 EM SPACE
        {"https://host/\xff", std::nullopt},         // invalid UTF-8
        {"https://host/日本", "https://host/日本"},
        {"-https://host", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_link_url(c.address), c.want) << c.address;
    }
}

// Waits for the line the fake opener writes into a file (the opener runs as a detached child).
std::string wait_for_file(const fs::path& p) {
    // The opener is detached, so the call returns before the line is written. Waiting for the
    // trailing newline avoids reading a half-written line; if the wait gives up, "" is returned.
    wait_until([&] { return fs::exists(p) && read_file(p).ends_with('\n'); });
    return fs::exists(p) ? read_file(p) : std::string();
}

class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        log = dir.path() / "opened.txt";
        // The script logs "$#|$1", so a line starting "1|" proves the address arrived as one
        // argument, with `$(id)`, `&` and `;` neither split nor run by a shell.
        bin.add("xdg-open", "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.string() + "'\n");
    }
    TempDir dir;
    FakeBin bin;
    fs::path log;
};

TEST_F(FakeOpener, WebUrlGoesToXdgOpenAsOneArgument) {
    Status s = open_web_url("HTTPS://host/a?q=1&x=$(id);y");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(wait_for_file(log), "1|HTTPS://host/a?q=1&x=$(id);y\n");
}

TEST_F(FakeOpener, WebUrlRefusesOtherSchemesAndBlanks) {
    for (const char* bad : {"mailto:a@b.c", "file:///etc/passwd", "javascript:alert(1)", "https://a b",
                            "https://a\nb", " https://host/a", ""}) {
        Status s = open_web_url(bad);
        ASSERT_FALSE(s.ok()) << bad;
        EXPECT_EQ(s.error(), "unsupported URL");
    }
    // A refused address starts nothing, so there is no event to wait for. The fixed pause gives a
    // wrongly started opener time to write before the log's absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(FakeOpener, SafeLinkOpensTrimmedMailAndWebAddresses) {
    // open_safe_link trims before checking, so the padded mailto address reaches the opener
    // without its spaces.
    ASSERT_TRUE(open_safe_link("  mailto:someone@example.org ").ok());
    EXPECT_EQ(wait_for_file(log), "1|mailto:someone@example.org\n");
}

TEST_F(FakeOpener, UnsafeLinkOpensNothing) {
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "pic.png", "https://", "data:text/html,x"}) {
        Status s = open_safe_link(bad);
        ASSERT_FALSE(s.ok()) << bad;
        EXPECT_EQ(s.error(), "unsupported URL");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
