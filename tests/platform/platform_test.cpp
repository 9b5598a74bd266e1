#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/system.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

TEST(Paths, FollowXdgVariablesAndUserDirs) {
    IsolatedHome home;
    EXPECT_EQ(config_root(), home.home() / ".config");
    EXPECT_EQ(data_root(), home.home() / ".local/share");
    EXPECT_EQ(documents_dir(), home.home() / "Documents");
    write_file(home.home() / ".config/user-dirs.dirs",
               "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
    EXPECT_EQ(documents_dir(), home.home() / "Dokumente");
    EXPECT_EQ(downloads_dir(), fs::path("/srv/dl"));
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(config_root(), home.home() / ".config");
}

TEST(Random, HexTokensAreFreshAndLowerCase) {
    auto ra = random_hex_token(16), rb = random_hex_token(16);
    ASSERT_TRUE(ra.ok() && rb.ok());
    const std::string a = *ra, b = *rb;
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(AtomicWrite, ReplacesKeepsModeFollowsLinksAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir / "note.md";
    write_file(target, "old");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(write_file_atomically_at(target, "new", {}).ok());
    EXPECT_EQ(read_file(target), "new");
    struct stat st;
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    fs::create_symlink("note.md", dir / "link.md");
    ASSERT_TRUE(write_file_atomically_at(dir / "link.md", "via link", {}).ok());
    EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
    EXPECT_EQ(read_file(target), "via link");

    AtomicWriteOptions fresh;
    fresh.new_file_mode = 0600;
    ASSERT_TRUE(write_file_atomically_at(dir / "secret.json", "{}", fresh).ok());
    ::stat((dir / "secret.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AtomicWriteOptions no_replace;
    no_replace.no_replace = true;
    EXPECT_FALSE(write_file_atomically_at(target, "clobber", no_replace).ok());
    EXPECT_EQ(read_file(target), "via link");

    size_t count = 0;
    for (auto& e : fs::directory_iterator(dir.path())) count += e.path().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(count, 0u);
}

TEST(AtomicWrite, FailureInAReadOnlyFolderLeavesTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    fs::path target = dir / "note.md";
    write_file(target, "keep me");
    ::chmod(dir.path().c_str(), 0500);
    auto r = write_file_atomically_at(target, "lost?", {});
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(read_file(target), "keep me");
}

TEST(AtomicWrite, FailureOnAFolderTargetLeavesNoTemporary) {
    TempDir dir;
    fs::create_directories(dir / "taken/inner");
    auto r = write_file_atomically_at(dir / "taken", "x", {});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    size_t count = 0;
    for (auto& e : fs::directory_iterator(dir.path())) count += e.path().filename() != "taken";
    EXPECT_EQ(count, 0u);
}

// A mapped file and a range of a file give the file's bytes; an empty file maps to nothing; a
// folder, a missing file and a range past the end are errors or empty.
TEST(ReadFile, MappedFilesAndRanges) {
    TempDir dir;
    const std::string bytes = "0123456789abcdef";
    write_file(dir / "f", bytes);
    write_file(dir / "empty", "");
    auto mapped = MappedFile::open(dir / "f");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::string_view((*mapped)->data(), (*mapped)->size()), bytes);
    auto empty = MappedFile::open(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->size(), 0u);
    EXPECT_FALSE(MappedFile::open(dir / "missing"));
    EXPECT_FALSE(MappedFile::open(dir.path()));
    EXPECT_EQ(*read_file_range(dir / "f", 4, 3), "456");
    EXPECT_EQ(*read_file_range(dir / "f", 14, 10), "ef");
    EXPECT_EQ(*read_file_range(dir / "f", 40, 10), "");
    EXPECT_FALSE(read_file_range(dir / "missing", 0, 4));
    EXPECT_FALSE(read_file_range(dir.path(), 0, 4));
}

// An edited mapping reads as a copy of the file with the edits written over it, for files
// ending inside a page, on a page's end and empty, with edits inside the file, across its end
// and past it; the file itself keeps its bytes. A file changed since it was read is refused.
TEST(ReadFile, EditedMappingsReadAsAnEditedCopy) {
    TempDir dir;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::string pattern;
    for (size_t i = 0; i < 3 * page; ++i) pattern.push_back(static_cast<char>('a' + i % 26));
    struct Case {
        size_t length, size;
        std::vector<MappedFile::Edit> edits;
    };
    const std::vector<Case> cases = {
        {page + 100, page + 180, {{8, "EDIT"}, {page + 100, std::string(80, 'T')}}},  // a tail in the last page
        {2 * page, 3 * page + 4, {{2 * page - 2, "ACROSS"}, {3 * page, "END!"}}},        // ends on a page
        {10, 10, {{0, "0123456789"}}},                                                   // every byte edited
        {0, 12, {{4, "tail"}}},                                                          // an empty file
        {page + 7, page + 7, {}},                                                        // no edit
    };
    for (const Case& c : cases) {
        const std::string original = pattern.substr(0, c.length);
        write_file(dir / "f", original);
        auto mapped = MappedFile::open(dir / "f");
        ASSERT_TRUE(mapped);
        auto edited = MappedFile::open_edited(dir / "f", (*mapped)->identity(), c.size, c.edits);
        ASSERT_TRUE(edited) << edited.error();
        std::string expected = original;
        expected.resize(c.size, '\0');
        for (const MappedFile::Edit& e : c.edits) expected.replace(e.offset, e.bytes.size(), e.bytes);
        EXPECT_EQ(std::string_view((*edited)->data(), (*edited)->size()), expected) << c.length;
        EXPECT_EQ(*read_file_range(dir / "f", 0, c.length + 100), original);
    }
    // A size below the file's, an edit past the size, and a file rewritten since are refused.
    write_file(dir / "f", "0123456789");
    auto mapped = MappedFile::open(dir / "f");
    ASSERT_TRUE(mapped);
    const MappedFile::Identity id = (*mapped)->identity();
    EXPECT_FALSE(MappedFile::open_edited(dir / "f", id, 5, {}));
    EXPECT_FALSE(MappedFile::open_edited(dir / "f", id, 12, {{10, "abc"}}));
    fs::remove(dir / "f");
    write_file(dir / "f", "0123456789");  // another file at the same path
    auto refused = MappedFile::open_edited(dir / "f", id, 10, {});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(MappedFile::open_edited(dir / "missing", id, 10, {}));
}

namespace {
// The resident kilobytes of the mapping that starts at `start`, from /proc/self/smaps.
long resident_kb_of_mapping(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(start));
    std::string line;
    bool in_it = false;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(' ') > line.find('-'))
            in_it = line.starts_with(head);
        else if (in_it && line.starts_with("Rss:"))
            return std::stol(line.substr(4));
    }
    return -1;
}
}  // namespace

// Letting go of the pages of mapped files: a plain mapping stops being resident and still reads
// as the file; an edited one keeps its edits (its written pages are the only copy of them).
TEST(ReadFile, ReleasedPagesOfMappingsReadAsBefore) {
    TempDir dir;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::string pattern;
    for (size_t i = 0; i < 16 * page; ++i) pattern.push_back(static_cast<char>('a' + i % 26));
    write_file(dir / "f", pattern);
    auto plain = MappedFile::open(dir / "f");
    ASSERT_TRUE(plain);
    auto edited = MappedFile::open_edited(dir / "f", (*plain)->identity(), pattern.size(), {{page + 3, "EDIT"}});
    ASSERT_TRUE(edited);
    std::string expected_edited = pattern;
    expected_edited.replace(page + 3, 4, "EDIT");
    // Read through, so that every page is resident.
    ASSERT_EQ(std::string_view((*plain)->data(), (*plain)->size()), pattern);
    ASSERT_EQ(std::string_view((*edited)->data(), (*edited)->size()), expected_edited);
    EXPECT_GT(resident_kb_of_mapping((*plain)->data()), 0);

    release_mapped_file_pages();
    EXPECT_EQ(resident_kb_of_mapping((*plain)->data()), 0);
    EXPECT_EQ(std::string_view((*plain)->data(), (*plain)->size()), pattern);
    EXPECT_EQ(std::string_view((*edited)->data(), (*edited)->size()), expected_edited);
    // A mapping let go of earlier is no longer looked at.
    plain->reset();
    release_mapped_file_pages();
    EXPECT_EQ(std::string_view((*edited)->data(), (*edited)->size()), expected_edited);
}

TEST(ReadFile, LimitReportsTruncation) {
    TempDir dir;
    write_file(dir / "f", "0123456789");
    auto all = read_file_bytes(dir / "f");
    ASSERT_TRUE(all.ok());
    EXPECT_FALSE(all->truncated);
    auto part = read_file_bytes(dir / "f", 4);
    ASSERT_TRUE(part.ok());
    EXPECT_EQ(part->bytes, "0123");
    EXPECT_TRUE(part->truncated);
    EXPECT_FALSE(read_file_bytes(dir / "missing").ok());
}

TEST(ReadFile, WholeFilesOfEverySizeWithTheirInformation) {
    TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
        SCOPED_TRACE(size);
        std::string text(size, 'a');
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
        write_file(dir / "f", text);
        struct timeval tv[2] = {{1700000123, 456000}, {1700000123, 456000}};
        ASSERT_EQ(::utimes((dir / "f").c_str(), tv), 0);
        auto all = read_file_bytes(dir / "f");
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(all->bytes, text);
        EXPECT_FALSE(all->truncated);
        EXPECT_TRUE(all->has_info);
        EXPECT_EQ(all->file_size, size);
        EXPECT_EQ(all->mtime_seconds, 1700000123);
        EXPECT_EQ(all->mtime_nanoseconds, 456000000u);
        // At the limit nothing is cut; one byte below it is.
        auto exact = read_file_bytes(dir / "f", size);
        ASSERT_TRUE(exact.ok());
        EXPECT_EQ(exact->bytes.size(), size);
        EXPECT_FALSE(exact->truncated);
        if (size > 0) {
            auto cut = read_file_bytes(dir / "f", size - 1);
            ASSERT_TRUE(cut.ok());
            EXPECT_EQ(cut->bytes, text.substr(0, size - 1));
            EXPECT_TRUE(cut->truncated);
        }
    }
    // A file whose size the system does not tell in advance is read to its end.
    auto proc = read_file_bytes("/proc/self/status");
    ASSERT_TRUE(proc.ok());
    EXPECT_NE(proc->bytes.find("Name:"), std::string::npos);
    EXPECT_NE(proc->bytes.find("VmPeak:"), std::string::npos);
    // A folder is an error.
    EXPECT_FALSE(read_file_bytes(dir.path()).ok());
}

TEST(Locale, PreferredLanguagesFromTheEnvironment) {
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lang;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"pt_BR:fr", nullptr, "de_DE.UTF-8", {"pt-BR", "fr", "de-DE"}},
        {nullptr, "ja_JP.UTF-8@euro", "en_US", {"ja-JP"}},
        {nullptr, nullptr, "C.UTF-8", {}},
        {nullptr, "POSIX", nullptr, {}},
    };
    for (const auto& c : cases) {
        ScopedEnv a("LANGUAGE", c.language ? std::optional<std::string>(c.language) : std::nullopt);
        ScopedEnv b("LC_ALL", c.lc_all ? std::optional<std::string>(c.lc_all) : std::nullopt);
        ScopedEnv m("LC_MESSAGES", std::nullopt);
        ScopedEnv l("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        EXPECT_EQ(preferred_ui_languages(), c.want);
    }
}

TEST(Process, OpenWithSystemPassesTheTargetAsOneArgument) {
    TempDir out;
    FakeBin bin;
    bin.add("xdg-open", "printf '%s\\n' \"$#\" \"$1\" > '" + (out / "args").string() + "'");
    std::string tricky = "https://example.org/a b;$(touch pwned)";
    ASSERT_TRUE(open_with_system(tricky).ok());
    // Both lines written (the opener may still be running when the call returns).
    wait_until([&] { return fs::exists(out / "args") && std::ranges::count(read_file(out / "args"), '\n') == 2; });
    EXPECT_EQ(read_file(out / "args"), "1\n" + tricky + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(Process, OpenWithSystemReportsAFailingOpenerAndTrustsOneStillRunning) {
    FakeBin bin;
    bin.add("xdg-open", "exit 3");
    // Given as long as it takes to start and fail on a busy machine (one still running counts
    // as opened).
    const int wait_ms = static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count());
    Status failed = open_with_system("https://example.org/", wait_ms);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "xdg-open failed with exit status 3");

    bin.add("xdg-open", "exec sleep 5");
    EXPECT_TRUE(open_with_system("https://example.org/", 200).ok());

    // No opener at all.
    ScopedEnv path("PATH", bin.path().string());
    fs::remove(bin.path() / "xdg-open");
    EXPECT_FALSE(open_with_system("https://example.org/", wait_ms).ok());
}

TEST(Process, PipesAndKillingTheWholeGroup) {
    SpawnOptions opt;
    opt.pipe_stdin = true;
    opt.pipe_stdout = true;
    auto child = spawn_process({"sh", "-c", "read x; echo got:$x"}, opt);
    ASSERT_TRUE(child.ok());
    ASSERT_EQ(::write(child->stdin_fd, "hi\n", 3), 3);
    close_fd(child->stdin_fd);
    char buf[64] = {};
    ssize_t n = ::read(child->stdout_fd, buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "got:hi\n");
    close_fd(child->stdout_fd);
    EXPECT_EQ(wait_process(child->pid), 0);

    // A shell that started a grandchild: ending the tree ends both.
    TempDir dir;
    fs::path pidfile = dir / "grandchild";
    auto tree = spawn_process({"sh", "-c", SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! > '" + pidfile.string() + "'; wait"}, {});
    ASSERT_TRUE(tree.ok());
    wait_until([&] { return fs::exists(pidfile) && read_file(pidfile).ends_with('\n'); });
    std::string grandchild = read_file(pidfile);
    grandchild.erase(grandchild.find_last_not_of("\n") + 1);
    auto start = std::chrono::steady_clock::now();
    kill_process_tree(tree->pid, 100);
    EXPECT_NE(wait_process(tree->pid), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, HANG_GUARD);
    // The grandchild is gone, or a zombie waiting for a parent that no longer exists.
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); })) << read_file("/proc/" + grandchild + "/stat");

    EXPECT_FALSE(spawn_process({"pn-no-such-program-xyz"}, {}).ok());
    auto out = run_command({"printf", "a%sb", "x"});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->out, "axb");
}

TEST(Threads, NamesAreCutTo15Bytes) {
    std::string got;
    std::thread([&] {
        set_thread_name("pn-a-very-long-thread-name");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        got = buf;
    }).join();
    EXPECT_EQ(got, "pn-a-very-long-");
}

namespace {
[[maybe_unused]] long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}  // namespace

// Small blocks freed between blocks still in use stay resident until the allocator is asked to
// give their pages back.
TEST(ReleaseFreeMemory, FreedBlocksBetweenLiveOnesLeaveTheResidentSet) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in quarantine";
#else
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 40000; ++i) {
        blocks.emplace_back(new char[1000]);
        std::memset(blocks.back().get(), 1, 1000);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        if (i % 1000 != 999) blocks[i].reset();  // every thousandth block stays
    const long before = resident_kb();
    release_free_memory();
    const long after = resident_kb();
    EXPECT_GT(before - after, 20000) << before << " kB before, " << after << " kB after";
#endif
}
