/*
 * Finds the executables of the assistant tools: comparable gives each folder one spelling,
 * cli_search_dirs builds the ordered search list with it, and resolve_cli_command reads the user's
 * setting and, unless that is a path, walks that list.
 */
#include "llm/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "text/unicode.hpp"

namespace fs = std::filesystem;

namespace {

// The path written without "." components, repeated separators or a trailing "/", so that
// two spellings of one folder compare equal.
fs::path comparable(const fs::path& p) {
    fs::path n = p.lexically_normal();
    // Trailing slashes are stripped because lexically_normal keeps one ("/usr/bin/" stays so); the
    // size check leaves a lone "/" intact.
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

}  // namespace

std::vector<fs::path> cli_search_dirs() {
    std::vector<fs::path> dirs;
    auto add = [&dirs](const fs::path& dir) {
        fs::path c = comparable(dir);
        // The first spelling of a folder wins, so a PATH entry keeps its place ahead of the same
        // profile folder.
        if (std::find(dirs.begin(), dirs.end(), c) == dirs.end()) dirs.push_back(c);
    };
    // Empty and relative PATH entries would search the current folder: never for a tool that
    // gets the user's notes.
    for (const fs::path& entry : absolute_path_entries()) add(entry);
    const fs::path home = home_dir();
    if (!home.empty() && home.is_absolute()) {
        for (const char* sub : {".local/bin", ".claude/local", ".npm-global/bin", ".bun/bin", ".volta/bin", ".cargo/bin", "bin"})
            add(home / sub);
        std::error_code ec;
        std::vector<fs::path> versions;
        // A missing or unreadable nvm folder ends the loop with no versions.
        for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec))
            versions.push_back(it->path());
        // Sorted as path text, so "v18.0.0", "v20.1.0", "v9.0.0" come in that order.
        std::sort(versions.begin(), versions.end());
        for (const fs::path& v : versions) add(v / "bin");
    }
    return dirs;
}

std::optional<fs::path> resolve_cli_command(std::string_view setting_in, std::string_view command) {
    std::string setting(trim_white_space(setting_in));
    std::string name(command);
    if (!setting.empty()) {
        fs::path path(setting);
        // "~/x" becomes home/x, which holds a "/" and so is treated as a path below.
        if (setting.size() > 1 && setting.starts_with("~/")) path = home_dir() / setting.substr(2);
        if (path.string().find('/') != std::string::npos) {
            if (is_executable_file(path)) return path;
            return std::nullopt;
        }
        name = setting;
    }
    // "." or ".." would make dir/name the search folder itself or its parent.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const fs::path& dir : cli_search_dirs()) {
        fs::path candidate = dir / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}
