#pragma once
// File work on the workspace that the dialogs ask for: making a folder, moving a note into the
// workspace's `.trash` folder. Nothing here ever replaces an existing file or folder.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/result.hpp"

// Makes a new folder in `parent` (created with its missing parents) named by
// file_name_from_title(`name`); a name already taken by anything gets "-2", "-3" ... "-1000".
// The folder itself is created here, so a folder that already existed is never reported as
// made. Returns the folder made, or the failure as text.
Result<std::filesystem::path> make_new_folder(const std::filesystem::path& parent, std::string_view name);

// The `n`-th free-name candidate for `base` in a trash folder: `base` itself for n = 1, else the
// stem, " (n)" and the extension ("20240101-101010_a (2).md").
std::string trash_numbered_name(const std::string& base, int n);

// The name a note is kept under in `.trash` at `now` (local time):
// file_name_from_title("{YYYYMMDD-HHMMSS}_{file name}"), "note.md" standing for a path without one.
std::string trash_base_name(const std::filesystem::path& note_path, std::time_t now);

struct TrashMove {
    enum class Outcome {
        Moved,
        OutsideWorkspace,  // not strictly inside the workspace (the workspace itself included)
        Refused,           // already in `.trash`, or not a note file (a folder, a device...)
        Failed,            // the file system said no
    };
    Outcome outcome = Outcome::Failed;
    std::filesystem::path destination;  // where the note went (Moved)
    std::string error;                  // why not (Refused, Failed)
};

// Moves the note file `note_path` into `{workspace}/.trash` under trash_base_name at `now`, or
// the next free trash_numbered_name. Only a regular file (or a symbolic link to one, which is
// moved as the link) that lies strictly inside the workspace, by where it is and by what it
// leads to, and not already in `.trash`, is moved; a folder never is.
TrashMove move_note_to_trash(const std::filesystem::path& workspace, const std::filesystem::path& note_path,
                             std::time_t now);
