#include "storage/workspace_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"
#include "storage/notes.hpp"
#include "text/time.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace {

// The highest number a new folder's name gets.
constexpr int LAST_FOLDER_NUMBER = 1000;
// How many names a note tries in `.trash`.
constexpr int TRASH_NAMES = 9999;

// `path` with links and relative parts resolved as far as it exists; `path` itself when even
// that fails.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

// Strictly below `root`: inside it and not the root itself.
bool strictly_below(const fs::path& root, const fs::path& path) {
    return path_is_below(root, path) && !workspace_relative_path(root, path).empty();
}

}  // namespace

Result<fs::path> make_new_folder(const fs::path& parent, std::string_view name) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error{parent.string() + ": " + errno_text(ec.value())};
    const std::string base = file_name_from_title(name);
    fs::path candidate = parent / base;
    for (int n = 2;; ++n) {
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        const int err = errno;
        if (err != EEXIST || n > LAST_FOLDER_NUMBER) return Error{candidate.string() + ": " + errno_text(err)};
        candidate = parent / (base + "-" + std::to_string(n));
    }
}

std::string trash_numbered_name(const std::string& base, int n) {
    if (n <= 1) return base;
    const fs::path b(base);
    return b.stem().string() + " (" + std::to_string(n) + ")" + b.extension().string();
}

std::string trash_base_name(const fs::path& note_path, std::time_t now) {
    std::string name = note_path.has_filename() ? decode_utf8_lossy(note_path.filename().string()).text : "";
    if (name.empty()) name = "note.md";
    return file_name_from_title(format_local_time(now, "%Y%m%d-%H%M%S") + "_" + name);
}

TrashMove move_note_to_trash(const fs::path& workspace, const fs::path& note_path, std::time_t now) {
    TrashMove out;
    const fs::path root = resolved(workspace);
    // Where the entry itself lies (its folder resolved, its own name as it stands: a link is
    // judged where it is), and where it leads.
    fs::path clean = note_path.lexically_normal();
    if (!clean.has_filename()) clean = clean.parent_path();
    const fs::path name = clean.filename();
    const fs::path entry =
        name.empty() || name == "." || name == ".." ? resolved(clean) : resolved(clean.parent_path()) / name;
    const fs::path target = resolved(clean);
    if (workspace.empty() || !strictly_below(root, entry) || !strictly_below(root, target)) {
        out.outcome = TrashMove::Outcome::OutsideWorkspace;
        return out;
    }
    if (path_is_below(root / ".trash", entry)) {
        out.outcome = TrashMove::Outcome::Refused;
        out.error = clean.string() + ": already in .trash";
        return out;
    }
    struct stat st;
    if (::lstat(clean.c_str(), &st) != 0) {
        out.error = clean.string() + ": " + errno_text(errno);
        return out;
    }
    if (S_ISLNK(st.st_mode) && ::stat(clean.c_str(), &st) != 0) st.st_mode = 0;  // a broken link
    if (!S_ISREG(st.st_mode)) {
        out.outcome = TrashMove::Outcome::Refused;
        out.error = clean.string() + ": not a regular file";
        return out;
    }

    // `.trash` is judged now, as the note goes there: a real folder of the workspace, never a
    // link that would take the note elsewhere.
    const fs::path trash = workspace / ".trash";
    if (Status folder = make_real_folder_below(workspace, trash); !folder) {
        out.error = folder.error();
        return out;
    }
    const std::string base = trash_base_name(clean, now);
    Result<fs::path> moved =
        move_to_free_name(clean, TRASH_NAMES, [&](int n) { return trash / trash_numbered_name(base, n); });
    if (!moved) {
        out.error = moved.error();
        return out;
    }
    out.outcome = TrashMove::Outcome::Moved;
    out.destination = *moved;
    return out;
}
