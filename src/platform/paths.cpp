/*
 * Works out the user's folders from environment variables, falling back to fixed folders under
 * home_dir when a value is unset or not absolute. An environment value counts only when it starts
 * with '/', so empty or relative values fall back. documents_dir and downloads_dir search
 * user-dirs.dirs under config_root for their key and expand a leading $HOME. executable_dir reads
 * the /proc/self/exe link.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    // getenv gives null for an unset variable; both that and an empty value come back as an empty
    // string, which every caller here treats as unset.
    return v ? std::string(v) : std::string();
}

// Reads one entry of user-dirs.dirs: XDG_NAME_DIR="$HOME/Something".
fs::path user_dir(const char* key, const char* fallback) {
    fs::path file = config_root() / "user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // Leading spaces and tabs are skipped, and the prefix carries the '=' so a longer key that
        // only begins with `key` does not match.
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // "$HOME" is five characters, so with home /home/u the value "$HOME/Docs" becomes
        // "/home/u/Docs".
        if (value.rfind("$HOME", 0) == 0) value = home_dir().string() + value.substr(5);
        // A value still relative after expansion is skipped and the scan goes on; a missing file
        // reads no lines and gives the fallback.
        if (!value.empty() && value[0] == '/') return fs::path(value);
    }
    return home_dir() / fallback;
}
}  // namespace

fs::path home_dir() {
    std::string h = env("HOME");
    if (!h.empty()) return fs::path(h);
    // Used only when HOME is empty or unset; "/" is the last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path config_root() {
    std::string v = env("XDG_CONFIG_HOME");
    if (!v.empty() && v[0] == '/') return fs::path(v);
    return home_dir() / ".config";
}

fs::path data_root() {
    std::string v = env("XDG_DATA_HOME");
    if (!v.empty() && v[0] == '/') return fs::path(v);
    return home_dir() / ".local" / "share";
}

fs::path documents_dir() { return user_dir("XDG_DOCUMENTS_DIR", "Documents"); }
fs::path downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

fs::path temp_root() {
    std::string v = env("TMPDIR");
    if (!v.empty() && v[0] == '/') return fs::path(v);
    return fs::path("/tmp");
}

fs::path runtime_root() {
    std::string v = env("XDG_RUNTIME_DIR");
    if (!v.empty() && v[0] == '/') return fs::path(v);
    // An empty path means there is no runtime folder; unlike the other roots, nothing falls back
    // to home.
    return {};
}

fs::path cache_root() {
    std::string v = env("XDG_CACHE_HOME");
    if (!v.empty() && v[0] == '/') return fs::path(v);
    return home_dir() / ".cache";
}

fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}
