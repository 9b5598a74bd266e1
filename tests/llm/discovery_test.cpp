// Finding the command-line tools: the search folders and the resolution of the setting.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "llm/discovery.hpp"
#include "support/temp_env.hpp"

using ::testing::ElementsAre;

namespace {

// Makes the parent folders and writes a tiny shell script with the given mode; passing 0644 makes
// a file that is not executable.
void executable(const fs::path& path, mode_t mode = 0755) {
    fs::create_directories(path.parent_path());
    write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
}

}  // namespace

TEST(Discovery, SearchFoldersSkipEmptyAndRelativeEntries) {
    IsolatedHome home;
    const fs::path h = home.home();
    fs::create_directories(h / ".nvm/versions/node/v22/bin");
    fs::create_directories(h / ".nvm/versions/node/v20/bin");
    // The empty entry, the relative one and "." are dropped, a trailing slash is removed, and
    // "/usr//bin/" counts as "/usr/bin", which is listed only once.
    ScopedEnv path("PATH", "/usr/bin::relative/bin:.:/opt/x/:/usr//bin/:" + (h / ".cargo/bin").string());
    // The PATH folders come first, then fixed folders below the home; the .cargo/bin from PATH is
    // listed once, and the nvm version folders come last, v20 before v22.
    EXPECT_THAT(cli_search_dirs(),
                ElementsAre(fs::path("/usr/bin"), fs::path("/opt/x"), h / ".cargo/bin", h / ".local/bin", h / ".claude/local",
                            h / ".npm-global/bin", h / ".bun/bin", h / ".volta/bin", h / "bin",
                            h / ".nvm/versions/node/v20/bin", h / ".nvm/versions/node/v22/bin"));
}

TEST(Discovery, ResolvesTheSettingOrSearchesForTheName) {
    IsolatedHome home;
    const fs::path h = home.home();
    TempDir dir;
    ScopedEnv path("PATH", (dir / "first").string() + ":" + (dir / "second").string());
    // With an empty setting the default name is searched for; with no such file on PATH or below
    // the home, there is no result.
    EXPECT_EQ(resolve_cli_command("", "claude"), std::nullopt);
    executable(dir / "second/claude");
    EXPECT_EQ(resolve_cli_command("  ", "claude"), dir / "second/claude");
    executable(dir / "first/claude");
    // The first PATH folder wins as soon as it holds the tool.
    EXPECT_EQ(resolve_cli_command("", "claude"), dir / "first/claude");
    // Not executable, or a folder: not a candidate.
    executable(dir / "first/codex", 0644);
    fs::create_directories(dir / "first/codex-dir");
    // A file without the execute bit and a folder are both skipped, so nothing is found.
    EXPECT_EQ(resolve_cli_command("", "codex"), std::nullopt);
    EXPECT_EQ(resolve_cli_command("codex-dir", "codex"), std::nullopt);
    executable(h / ".local/bin/codex");
    // .local/bin below the home is searched after the PATH folders.
    EXPECT_EQ(resolve_cli_command("", "codex"), h / ".local/bin/codex");
    // A bare name other than the default is searched for.
    executable(dir / "second/my-claude");
    // The setting's outer blanks are trimmed before the search.
    EXPECT_EQ(resolve_cli_command(" my-claude ", "claude"), dir / "second/my-claude");
    // A path is taken as it is, without a search.
    EXPECT_EQ(resolve_cli_command((dir / "second/claude").string(), "claude"), dir / "second/claude");
    EXPECT_EQ(resolve_cli_command((dir / "missing/claude").string(), "claude"), std::nullopt);
    EXPECT_EQ(resolve_cli_command((dir / "first").string(), "claude"), std::nullopt);
    // A relative path that holds a slash is neither searched for nor taken as a path.
    EXPECT_EQ(resolve_cli_command("first/claude", "claude"), std::nullopt);
    // "~/" names a path below the home folder; other tildes are not expanded.
    executable(h / "tools/claude");
    // Only "~/" is expanded to the home folder.
    EXPECT_EQ(resolve_cli_command("~/tools/claude", "claude"), h / "tools/claude");
    EXPECT_EQ(resolve_cli_command("~", "claude"), std::nullopt);
    EXPECT_EQ(resolve_cli_command("~user/tools/claude", "claude"), std::nullopt);
    EXPECT_EQ(resolve_cli_command("~\\tools", "claude"), std::nullopt);
}
