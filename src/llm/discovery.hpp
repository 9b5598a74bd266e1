#pragma once
// Finding the executables of the command-line assistant tools (`claude`, `codex`). Every call
// reads the environment and the file system afresh.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The folders searched for a tool, in order, later duplicates removed: each absolute entry of
// PATH (split at ":"; empty and relative entries are skipped), then the profile folders where
// these tools install themselves: ~/.local/bin, ~/.claude/local, ~/.npm-global/bin, ~/.bun/bin,
// ~/.volta/bin, ~/.cargo/bin, ~/bin and the bin folder of each ~/.nvm/versions/node entry
// (in name order). Folders are listed whether or not they exist.
std::vector<std::filesystem::path> cli_search_dirs();

// The executable for the user's setting, or for `command` when the setting is blank:
// - "~/rest" names a path below the home folder;
// - a setting holding a "/" is a path: itself when it is an executable regular file, else none
//   (no search follows);
// - any other setting is a command name searched for instead of `command`.
// The search takes the first search folder that holds an executable regular file of the name.
std::optional<std::filesystem::path> resolve_cli_command(std::string_view setting, std::string_view command);
