#pragma once
// Test helpers: a temporary folder removed at the end, environment variables set for the
// length of a scope, and small file helpers.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it on destruction.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a temporary home and unsets
// PEBBLE_NOTES_LANG, so no test reads or writes the real user's files (XDG_DATA_DIRS, the system
// font folders, is left alone).
class IsolatedHome {
public:
    IsolatedHome();
    const fs::path& home() const { return dir_.path(); }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Limits the size of files this process writes (RLIMIT_FSIZE) for the length of a scope, with
// SIGXFSZ ignored, so a write beyond it fails with EFBIG: a write failure that also works for
// root, whom permissions do not stop.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    struct State;
    std::unique_ptr<State> saved_;
    bool active_ = false;
};

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);
// A folder prepended to PATH holding executable scripts that stand in for outside programs.
class FakeBin {
public:
    FakeBin();
    // Writes an executable shell script named `name` with the given body.
    void add(const std::string& name, const std::string& script_body);
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> path_env_;
};
// True while the process with this number (decimal text) runs: it exists and is no zombie.
bool process_alive(const std::string& pid);
// Source and build folders, for fixtures kept in the repository.
fs::path source_dir();
