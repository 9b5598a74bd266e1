#include "print/export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "print/html.hpp"
#include "support/hang_guard.hpp"
#include "support/loopback.hpp"
#include "support/temp_env.hpp"
#include "text/utf8.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The file page of a small note.
std::string test_page() {
    PageTexts texts;
    texts.title = "T";
    return build_export_html(parse_markdown("Hello\n"), texts, PrintOptions{}, std::string(32, 'a'), true);
}

// Runs an export job on the calling thread and returns what it sent. `limit`: how long the
// browser may take (the hang guard unless a test is about that limit). `replace`: the user agreed
// to replace a file at the target.
ExportResult run(const fs::path& output, ExportFormat format, std::chrono::milliseconds limit = HANG_GUARD,
                 bool replace = true) {
    auto [sender, receiver] = Channel<ExportResult>::make();
    int repaints = 0;
    ExportJob job{test_page(), page_policy(std::string(32, 'a'), true), output, format, sender, [&] { ++repaints; }, limit,
                  replace};
    run_export_job(std::move(job));
    std::optional<ExportResult> r = receiver.try_recv();
    EXPECT_TRUE(r.has_value());
    EXPECT_FALSE(receiver.try_recv().has_value());
    EXPECT_EQ(repaints, 1);
    return r ? std::move(*r) : ExportResult(Error{"no result"});
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HtmlExport, WritesThePageAndReplacesTheTarget) {
    TempDir dir;
    write_file(dir / "n.html", "old");
    const std::string page = test_page();
    ExportResult r = run(dir / "n.html", ExportFormat::Html);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, dir / "n.html");
    EXPECT_EQ(read_file(dir / "n.html"), page);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"n.html"});

    ExportResult missing = run(dir / "gone/n.html", ExportFormat::Html);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"n.html"});
}

// A folder that cannot be written: the message names the target, not the temporary file.
TEST(HtmlExport, AFolderThatCannotBeWrittenIsNamedInTheMessage) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // Root writes anywhere; it writes as the unprivileged user "nobody", on this thread only.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        (void)::setfsuid(65534);
        (void)::setfsgid(65534);
    }
    ExportResult r = run(dir / "n.html", ExportFormat::Html);
    if (as_root) {
        (void)::setfsuid(0);
        (void)::setfsgid(0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (dir / "n.html").string() + ": " + errno_text(EACCES));
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(HtmlExport, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "other");
    write_file(dir / "other/important.txt", "keep me");
    struct Case {
        const char* target;  // a link in out/ pointing at ...
        const char* points_at;
    };
    const Case cases[] = {
        {"report.html", "../other/important.txt"},  // an existing file elsewhere
        {"dangling.html", "../other/missing.txt"},  // nothing
    };
    const std::string page = test_page();
    for (const Case& c : cases) {
        const fs::path link = dir / "out" / c.target;
        fs::create_symlink(c.points_at, link);
        ExportResult r = run(link, ExportFormat::Html);
        ASSERT_TRUE(r.ok()) << c.target << ": " << r.error();
        EXPECT_FALSE(fs::is_symlink(link)) << c.target;
        EXPECT_EQ(read_file(link), page) << c.target;
    }
    EXPECT_EQ(read_file(dir / "other/important.txt"), "keep me");
    EXPECT_EQ(files_in(dir / "other"), std::vector<std::string>{"important.txt"});
}

// A stand-in browser first on PATH. It records its arguments, and then does what the case
// asks: fetch the page (with curl), write a file, exit with a code, or hang.
class FakeBrowser : public ::testing::Test {
protected:
    IsolatedHome home;
    TempDir out;
    TempDir tmp;
    FakeBin bin;
    std::unique_ptr<ScopedEnv> tmpdir;

    void SetUp() override { tmpdir = std::make_unique<ScopedEnv>("TMPDIR", tmp.path().string()); }

    // `body` runs with $pdf (the --print-to-pdf path) and $url set.
    void browser(const std::string& body) {
        bin.add("microsoft-edge",
               "printf '%s\\n' \"$0\" \"$@\" > '" + (out / "args").string() +
                   "'\n"
                   "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) pdf=\"${a#--print-to-pdf=}\";; esac; url=\"$a\"; done\n" +
                   body);
    }
    std::vector<std::string> args() { return lines_of(read_file(out / "args")); }
    ExportResult export_pdf(std::chrono::milliseconds limit = HANG_GUARD) {
        return run(out / "note.pdf", ExportFormat::Pdf, limit);
    }
    // The profile folder named in the recorded arguments.
    fs::path profile() {
        for (const std::string& a : args())
            if (a.rfind("--user-data-dir=", 0) == 0) return a.substr(16);
        return {};
    }
};

// The words that run a shell command as another user, each followed by a space; empty when no
// program can be run so here.
std::string as_other_user_prefix() {
    std::string prefix;
    for (const std::string& w : as_other_user()) prefix += w + " ";
    return prefix;
}

constexpr const char* FETCH = "curl -sf \"$url\" > \"$pdf.page\" || exit 7\n";

TEST_F(FakeBrowser, ArgumentsAndAGoodPdf) {
    browser(std::string(FETCH) + "printf '%%PDF-1.4 fake\\n%%%%EOF\\n' > \"$pdf\"; rm -f \"$pdf.page\"\n");
    write_file(out / "note.pdf", "old");
    ExportResult r = export_pdf();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(out / "note.pdf"), "%PDF-1.4 fake\n%%EOF\n");

    const std::vector<std::string> a = args();
    ASSERT_GE(a.size(), 18u);
    std::vector<std::string> want = {
        (bin.path() / "microsoft-edge").string(),
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--disable-sync",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-features=Translate,MediaRouter,OptimizationHints",
        "--mute-audio",
        "--hide-scrollbars",
        "--no-pdf-header-footer",
        "--print-to-pdf-no-header",
    };
    if (::geteuid() == 0) want.push_back("--no-sandbox");
    ASSERT_EQ(a.size(), want.size() + 3);
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + static_cast<long>(want.size())), want);
    const size_t n = want.size();
    EXPECT_TRUE(std::regex_match(a[n], std::regex("--user-data-dir=" + tmp.path().string() + "/pebblenotes-pdf-[0-9a-f]{16}")))
        << a[n];
    // The browser writes into a fresh folder of its own, never beside the target.
    EXPECT_TRUE(std::regex_match(a[n + 1], std::regex("--print-to-pdf=" + tmp.path().string() +
                                                      "/pebblenotes-pdf-out-[0-9a-f]{16}/print\\.pdf")))
        << a[n + 1];
    EXPECT_TRUE(std::regex_match(a[n + 2], std::regex("http://127\\.0\\.0\\.1:[0-9]+/print/[0-9a-f]{32}"))) << a[n + 2];
    // Nothing is left beside the target, and the profile is gone.
    EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"args", "note.pdf"}));
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

TEST_F(FakeBrowser, FailuresLeaveTheOldTargetAndNoPartialFile) {
    struct Case {
        const char* body;
        const char* want;
    };
    const Case cases[] = {
        {"exit 0\n", "the browser did not write the PDF"},
        {"exit 3\n", "Microsoft Edge could not create the PDF (3)"},
        {"curl -sf \"$url\" >/dev/null; printf 'hello, not a pdf' > \"$pdf\"\n", "the browser wrote an invalid PDF"},
        {"curl -sf \"$url\" >/dev/null; printf '%%PDF-1.' > \"$pdf\"\n", "the browser wrote an invalid PDF"},  // 7 bytes
        {"curl -sf \"$url\" >/dev/null; mkdir \"$pdf\"\n", "the browser wrote an invalid PDF"},
        {"curl -sf \"$url\" >/dev/null; printf 'junk' > \"$pdf\"; exit 9\n", "Microsoft Edge could not create the PDF (9)"},
        // A PDF cut short (the browser's temporary folder full): no "%%EOF" trailer at its end,
        // whatever the exit code; and a whole PDF from a browser that then failed.
        {"curl -sf \"$url\" >/dev/null; { printf '%%PDF-1.4\\n'; head -c 32000 /dev/zero | tr '\\0' x; } > \"$pdf\"\n",
         "the browser wrote an invalid PDF"},
        {"curl -sf \"$url\" >/dev/null; { printf '%%PDF-1.4\\n'; head -c 32000 /dev/zero | tr '\\0' x; } > \"$pdf\"; exit 1\n",
         "Microsoft Edge could not create the PDF (1)"},
        {"curl -sf \"$url\" >/dev/null; printf '%%PDF-1.4\\n%%%%EOF\\n1 0 obj' > \"$pdf\"\n", "the browser wrote an invalid PDF"},
        {"curl -sf \"$url\" >/dev/null; printf '%%PDF-1.4 whole\\n%%%%EOF\\n' > \"$pdf\"; exit 4\n",
         "Microsoft Edge could not create the PDF (4)"},
        // A PDF of anything but the served page: never fetched, or fetched from a wrong address
        // (a 404 page printed into a valid PDF).
        {"printf '%%PDF-1.4 fake\\n%%%%EOF\\n' > \"$pdf\"\n", "the browser did not load the page"},
        {"curl -s \"$url?x\" >/dev/null; printf '%%PDF-1.4 fake\\n%%%%EOF\\n' > \"$pdf\"\n", "the browser did not load the page"},
        // The page fetched by something else first: the browser is refused with 410 and prints
        // "gone". Any refusal while the browser runs fails the export, whoever was first.
        {"curl -s \"$url\" >/dev/null; curl -s \"$url\" > \"$pdf.page\"; { printf '%%PDF-1.4\\n'; cat \"$pdf.page\"; } > "
         "\"$pdf\"; printf '%%%%EOF\\n' >> \"$pdf\"; rm -f \"$pdf.page\"\n",
         "The page was fetched by another program before the browser; nothing was saved"},
        {"curl -s \"$url\" >/dev/null; curl -s \"$url\" >/dev/null; printf '%%PDF-1.4 x\\n%%%%EOF\\n' > \"$pdf\"\n",
         "The page was fetched by another program before the browser; nothing was saved"},
        // ...also when the browser comes long after that (a slow start): it is still refused, and
        // the export knows, rather than finding the port closed.
        {"curl -s \"$url\" >/dev/null; sleep 7.5; curl -s \"$url\" > /dev/null || exit 0; printf '%%PDF-1.4 x\\n%%%%EOF\\n' > \"$pdf\"\n",
         "The page was fetched by another program before the browser; nothing was saved"},
    };
    for (const Case& c : cases) {
        write_file(out / "note.pdf", "old");
        browser(c.body);
        ExportResult r = export_pdf();
        if (!c.want) {
            EXPECT_TRUE(r.ok()) << c.body << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error(), c.want) << c.body;
        EXPECT_EQ(read_file(out / "note.pdf"), "old") << c.body;
        EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"args", "note.pdf"})) << c.body;
        EXPECT_TRUE(files_in(tmp.path()).empty()) << c.body;
    }
}

// The fake browser's PDF: "%PDF-1.4", then the page it was served.
constexpr const char* PRINT_FETCHED = "page=$(curl -sf \"$url\") || exit 7\n"
                                      "printf '%%PDF-1.4\\n%s\\n%%%%EOF\\n' \"$page\" > \"$pdf\"\n";

TEST_F(FakeBrowser, AnotherUserCannotTakeThePageFromTheBrowser) {
    const std::string as_other = as_other_user_prefix();
    if (as_other.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    // Another user polls for the address and fetches it before the browser does.
    browser(as_other + "curl -s \"$url\" > '" + (out / "stolen").string() + "'; echo $? > '" +
            (out / "stolen.code").string() + "'\n" + PRINT_FETCHED);
    ExportResult r = export_pdf();
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string pdf = read_file(out / "note.pdf");
    EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_NE(pdf.find("Hello</p>"), std::string::npos) << pdf;
    EXPECT_EQ(read_file(out / "stolen"), "");
    // curl: an empty reply (52) or a connection reset (56).
    EXPECT_TRUE(read_file(out / "stolen.code") == "52\n" || read_file(out / "stolen.code") == "56\n")
        << read_file(out / "stolen.code");
}

// The browser's output folder is fresh and only the user's (0700), so another user who reads
// its path on the command line can put nothing there: a link planted at that name (the browser
// would write through it) or a file made first and kept (the browser would write into the other
// user's file, which would become the target) both fail, and the target is a file of the user's
// own with one name. What the browser leaves there is checked as well: a link, a file with a
// second name or a file of another user is no PDF of this export.
TEST_F(FakeBrowser, AnotherUserCanPutNothingWhereTheBrowserWritesOrAtTheTarget) {
    const std::string as_other = as_other_user_prefix();
    if (as_other.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    // A folder everyone may write, as a shared project folder can be.
    ASSERT_EQ(::chmod(out.path().c_str(), 0777), 0);
    TempDir elsewhere;
    write_file(elsewhere / "victim.txt", "keep me");
    const std::string victim = (elsewhere / "victim.txt").string();
    struct Case {
        const char* what;
        std::string body;
        const char* want;  // the failure, or nothing for a saved PDF
    };
    const Case cases[] = {
        {"a link planted at the browser's file", as_other + "ln -s '" + victim + "' \"$pdf\"\n" + PRINT_FETCHED, nullptr},
        {"a file made first by the other user",
         as_other + "sh -c 'umask 0; printf x > \"$0\"' \"$pdf\"\n" + PRINT_FETCHED, nullptr},
        {"the browser's file is a link", std::string(PRINT_FETCHED) + "mv \"$pdf\" \"$pdf.real\"; ln -s \"$pdf.real\" \"$pdf\"\n",
         "the browser wrote an invalid PDF"},
        {"the browser's file has a second name", std::string(PRINT_FETCHED) + "ln \"$pdf\" \"$pdf.second\"\n",
         "the browser wrote an invalid PDF"},
        {"the browser's file is the other user's", std::string(PRINT_FETCHED) + "chown 65534 \"$pdf\"\n",
         "the browser wrote an invalid PDF"},
    };
    for (const Case& c : cases) {
        fs::remove(out / "note.pdf");
        browser(c.body);
        ExportResult r = run(out / "note.pdf", ExportFormat::Pdf, HANG_GUARD, false);
        EXPECT_EQ(read_file(elsewhere / "victim.txt"), "keep me") << c.what;
        if (c.want) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.want) << c.what;
            EXPECT_FALSE(fs::exists(out / "note.pdf")) << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        struct stat st;
        ASSERT_EQ(::lstat((out / "note.pdf").c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(st.st_nlink, 1u) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
        EXPECT_NE(read_file(out / "note.pdf").find("Hello</p>"), std::string::npos) << c.what;
    }
    // The profile and the output folder are gone (the victim's folder is the only one left).
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{elsewhere.path().filename().string()});
}

// Every regular file below `dir` (links not followed), as "name: contents".
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            found.push_back(it->path().lexically_relative(dir).string() + ": " + read_file(it->path()));
    std::sort(found.begin(), found.end());
    return found;
}

// A temporary folder every user may write, without the sticky bit: another user there renames
// each export folder as soon as it appears and puts a link to a folder of their own at its name,
// so that the browser would write its profile and the PDF where they can read them. The export
// makes its folders elsewhere then: in the user's runtime folder when that is theirs alone, else
// in the program's folder in the user's cache folder, and the other user gets nothing.
TEST_F(FakeBrowser, AnotherUserAtATemporaryFolderWithoutTheStickyBitGetsNothing) {
    const std::string as_other = as_other_user_prefix();
    if (as_other.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    // The other user's folder, beside the temporary folder.
    std::unique_ptr<TempDir> their_folder;
    {
        ScopedEnv system_tmp("TMPDIR", std::nullopt);
        their_folder = std::make_unique<TempDir>();
    }
    const TempDir& loot = *their_folder;
    ASSERT_EQ(::chmod(loot.path().c_str(), 0777), 0);
    const std::string watcher =
        "T='" + tmp.path().string() + "'; L='" + loot.path().string() + "'\n"
        "touch \"$L/watching\"\n"
        "while [ ! -e \"$L/stop\" ]; do\n"
        "  for d in \"$T\"/pebblenotes-pdf-*; do\n"
        "    [ -d \"$d\" ] && [ ! -L \"$d\" ] || continue\n"
        "    n=\"${d##*/}\"\n"
        "    mv \"$d\" \"$T/.taken-$n\" && mkdir -m 777 \"$L/$n\" && ln -s \"$L/$n\" \"$d\" && echo \"$n\" >> \"$L/log\"\n"
        "  done\n"
        "done\n";
    write_file(loot / "watcher.sh", watcher);
    // A browser that takes a moment to start, then writes its profile and the PDF of the page.
    browser("for a in \"$@\"; do case \"$a\" in --user-data-dir=*) profile=\"${a#--user-data-dir=}\";; esac; done\n"
            "sleep 1\nmkdir -p \"$profile/Default\" && echo 'profile of the user' > \"$profile/Default/Preferences\"\n" +
            std::string(PRINT_FETCHED));

    // In the home folder, not in the temporary folder others may change.
    const fs::path runtime = home.home() / "run", open_runtime = home.home() / "run-open";
    fs::create_directories(runtime);
    fs::create_directories(open_runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open_runtime.c_str(), 0777), 0);
    const fs::path cache = home.home() / ".cache";  // made by the export when it is needed
    ASSERT_FALSE(fs::exists(cache));
    struct Case {
        const char* what;
        std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
        fs::path want_base;                      // where the export's folders are made
    };
    const Case cases[] = {
        {"the runtime folder", runtime.string(), runtime},
        {"no runtime folder", std::nullopt, cache / "pebblenotes"},
        {"a runtime folder others may write", open_runtime.string(), cache / "pebblenotes"},
    };
    ScopedEnv cache_env("XDG_CACHE_HOME", std::nullopt);
    for (const Case& c : cases) {
        ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime_dir);
        fs::remove(loot / "stop");
        fs::remove(loot / "watching");
        SpawnOptions options;
        options.discard_output = true;
        std::vector<std::string> argv;
        for (const std::string& w : as_other_user()) argv.push_back(w);
        argv.insert(argv.end(), {"sh", (loot / "watcher.sh").string()});
        Result<ChildProcess> other = spawn_process(argv, options);
        ASSERT_TRUE(other.ok()) << other.error();
        wait_until([&] { return fs::exists(loot / "watching"); });

        fs::remove(out / "note.pdf");
        ExportResult r = export_pdf();
        write_file(loot / "stop", "");
        (void)wait_process(other->pid);

        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_NE(read_file(out / "note.pdf").find("Hello</p>"), std::string::npos) << c.what;
        EXPECT_EQ(profile().parent_path(), c.want_base) << c.what;
        // The other user found nothing to take: no folder of the export's was in their reach.
        EXPECT_FALSE(fs::exists(loot / "log")) << c.what << ": " << read_file(loot / "log");
        EXPECT_EQ(files_below(loot.path()), (std::vector<std::string>{"stop: ", "watcher.sh: " + watcher, "watching: "}))
            << c.what;
        EXPECT_TRUE(files_in(tmp.path()).empty()) << c.what;
        // The export's folders are gone from where they were made.
        ASSERT_TRUE(fs::is_directory(c.want_base)) << c.what;
        EXPECT_TRUE(files_in(c.want_base).empty()) << c.what;
    }
}

// No base closed to other users: the temporary folder lets everyone rename what it holds, there
// is no runtime folder, and the user's cache folder is a link into another user's folder (as
// root), or into a folder everyone may write. The export is refused without making anything in
// any of them (the program's cache folder is not made through the link), and its message names
// every folder it refused and why.
TEST_F(FakeBrowser, WithoutAFolderClosedToOthersNothingIsMadeAndEveryFolderRefusedIsNamed) {
    browser(PRINT_FETCHED);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    const fs::path theirs = home.home() / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), ::geteuid() == 0 ? 0755 : 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }
    fs::create_directory_symlink(theirs, home.home() / ".cache");
    ScopedEnv cache_env("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);

    const ExportResult r = export_pdf();
    ASSERT_FALSE(r.ok());
    const std::string others = ": other users may rename what it holds";
    EXPECT_EQ(r.error(), "No folder that other users can't change was found for the PDF's temporary files: " +
                             tmp.path().string() + others + "; " + (home.home() / ".cache/pebblenotes").string() + " (" +
                             theirs.string() + others + ")");
    EXPECT_TRUE(files_in(theirs).empty());
    EXPECT_TRUE(files_in(tmp.path()).empty());
    EXPECT_FALSE(fs::exists(out / "args")) << "the browser was started";
}

// A file another user puts at the target while the PDF is made is replaced only when the user
// agreed to replace a file there; otherwise the export fails and leaves it alone. A file that is
// replaced is never written into, and the new file does not take over its mode.
TEST_F(FakeBrowser, AFileAtTheTargetIsReplacedOnlyAsTheUserAgreed) {
    const std::string as_other = as_other_user_prefix();
    if (as_other.empty()) GTEST_SKIP() << "cannot run a program as another user here";
    ASSERT_EQ(::chmod(out.path().c_str(), 0777), 0);
    const std::string target = (out / "note.pdf").string();
    browser(as_other + "sh -c 'umask 0; printf theirs > \"$0\"; ln \"$0\" \"$0.keep\"' '" + target + "'\n" + PRINT_FETCHED);
    for (bool agreed : {false, true}) {
        fs::remove(out / "note.pdf");
        fs::remove(out / "note.pdf.keep");
        ExportResult r = run(out / "note.pdf", ExportFormat::Pdf, HANG_GUARD, agreed);
        // The other user's file is as they left it, under the name they kept.
        EXPECT_EQ(read_file(out / "note.pdf.keep"), "theirs") << agreed;
        if (!agreed) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), target + ": " + errno_text(EEXIST));
            EXPECT_EQ(read_file(out / "note.pdf"), "theirs");
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        struct stat st;
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_NE(read_file(out / "note.pdf").find("Hello</p>"), std::string::npos);
    }
}

TEST_F(FakeBrowser, ALongNameKeepsItsPartialFileWithinTheNameLimit) {
    browser(PRINT_FETCHED);
    // 249 bytes, and 249 bytes of which the stem is three-byte characters.
    for (const std::string& name : {std::string(245, 'n') + ".pdf", [] {
             std::string s;
             for (int i = 0; i < 81; ++i) s += "名";
             return s + "ab.pdf";
         }()}) {
        ExportResult r = run(out / name, ExportFormat::Pdf);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_NE(read_file(out / name).find("Hello</p>"), std::string::npos);
        std::string partial;
        for (const std::string& a : args())
            if (a.rfind("--print-to-pdf=", 0) == 0) partial = fs::path(a.substr(15)).filename().string();
        EXPECT_LE(partial.size(), 255u) << partial;
        EXPECT_TRUE(is_valid_utf8(partial)) << partial;
        fs::remove(out / name);
    }
}

TEST_F(FakeBrowser, AFolderThatCannotBeWrittenIsReportedBeforeTheBrowserStarts) {
    browser(PRINT_FETCHED);
    ASSERT_EQ(::chmod(out.path().c_str(), 0555), 0);
    // Root writes anywhere; it checks as the unprivileged user "nobody", on this thread only.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
        (void)::setfsuid(65534);
        (void)::setfsgid(65534);
    }
    ExportResult r = export_pdf();
    if (as_root) {
        (void)::setfsuid(0);
        (void)::setfsgid(0);
    }
    ASSERT_EQ(::chmod(out.path().c_str(), 0755), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), out.path().string() + ": " + errno_text(EACCES));
    // The browser was never started, and nothing is left behind.
    EXPECT_TRUE(files_in(out.path()).empty());
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

// The trailer may be followed by line ends and spaces, as writers of PDF files leave them.
TEST_F(FakeBrowser, APdfEndingInItsTrailerIsSaved) {
    for (const char* end : {"%%%%EOF", "%%%%EOF\\r\\n", "%%%%EOF\\n\\n  \\n", "%%%%EOF\\r"}) {
        fs::remove(out / "note.pdf");
        browser(std::string(FETCH) + "printf '%%PDF-1.4 fake\\n" + end + "' > \"$pdf\"; rm -f \"$pdf.page\"\n");
        ExportResult r = export_pdf();
        ASSERT_TRUE(r.ok()) << end << ": " << r.error();
        EXPECT_EQ(read_file(out / "note.pdf").rfind("%PDF-1.4 fake\n%%EOF", 0), 0u) << end;
    }
}

TEST_F(FakeBrowser, AHangingBrowserIsEndedWithEverythingItStarted) {
    // The browser writes part of the file, starts a helper in its process group and hangs (for
    // longer than the hang guard, ignoring SIGTERM).
    browser("printf '%%PDF-1.4 part' > \"$pdf\"\n" + SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! > '" +
            (out / "helper").string() + "'\n"
            "trap '' TERM\nwait\n");
    write_file(out / "note.pdf", "old");
    const auto t0 = std::chrono::steady_clock::now();
    ExportResult r = export_pdf(3000ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Microsoft Edge did not finish the PDF in time");
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, HANG_GUARD);
    EXPECT_EQ(read_file(out / "note.pdf"), "old");
    EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"args", "helper", "note.pdf"}));
    EXPECT_TRUE(files_in(tmp.path()).empty());
    const pid_t helper = std::stoi(read_file(out / "helper"));
    // The helper was in the browser's group: it is gone (a zombie at most, until init reaps it).
    bool alive = ::kill(helper, 0) == 0;
    if (alive) {
        std::string stat = read_file("/proc/" + std::to_string(helper) + "/stat");
        alive = stat.find(") Z") == std::string::npos;
    }
    EXPECT_FALSE(alive);
}

TEST(FindChromiumBrowser, OrderLinksAndNonFiles) {
    TempDir a, b, target;
    const fs::path exe = target / "real-browser";
    write_file(exe, "#!/bin/sh\n");
    ::chmod(exe.c_str(), 0755);
    write_file(target / "not-executable", "x");
    fs::create_directories(target / "folder");

    EXPECT_FALSE(find_chromium_browser_in({a.path(), b.path()}));
    // Links to a folder, to a file that is not executable and to nothing are no browsers.
    fs::create_directory_symlink(target / "folder", a / "microsoft-edge");
    fs::create_symlink(target / "not-executable", a / "google-chrome");
    fs::create_symlink(target / "missing", a / "brave-browser");
    EXPECT_FALSE(find_chromium_browser_in({a.path(), b.path()}));
    // A link to an executable counts, and is started as the link.
    fs::create_symlink(exe, b / "chromium-browser");
    auto found = find_chromium_browser_in({a.path(), b.path()});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Chromium");
    EXPECT_EQ(found->path, b / "chromium-browser");
    // Chrome anywhere beats Chromium; the first folder wins within a browser.
    fs::copy_file(exe, b / "google-chrome-stable");
    fs::copy_file(exe, b / "google-chrome");
    found = find_chromium_browser_in({a.path(), b.path()});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Google Chrome");
    EXPECT_EQ(found->path, b / "google-chrome");
}

TEST(RemoveTempProfile, RemovesTheTree) {
    TempDir dir;
    write_file(dir / "p/a/b/c.txt", "x");
    remove_temp_profile(dir / "p");
    EXPECT_FALSE(fs::exists(dir / "p"));
    remove_temp_profile(dir / "never-there");  // no failure to report
}

}  // namespace
