/*
 * Chooses and checks the paths of exported HTML and PDF files. proposed_export_path joins a usable
 * folder, from the setting or from default_export_folder, with a name that export_file_stem makes
 * from the note title. validate_export_path vets a path the user typed. partial_output_path names
 * a sibling file with a random ".part-" suffix, and check_exported_file accepts only an existing
 * regular file with an export extension.
 */
#include "print/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace {

bool has_control_char(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8_next(text, pos);
        // Unlike all_printable in links.cpp, there is no UTF-8 validity check and no white-space
        // test here: a space passes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// The position of the name's extension dot: its last dot when that is not its first
// character.
std::optional<size_t> extension_dot(std::string_view name) {
    size_t dot = name.rfind('.');
    // ".bashrc" has its only dot first and gets none; "a.b.pdf" gives the dot at 3.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

fs::path default_export_folder() {
    // Downloads first, then Documents, each only if it is an existing folder; home is returned
    // without that check, and "." when even home is unknown.
    for (const fs::path& dir : {downloads_dir(), documents_dir()}) {
        if (!dir.empty() && is_folder(dir)) return dir;
    }
    fs::path home = home_dir();
    if (!home.empty()) return home;
    return ".";
}

std::string export_file_name(std::string_view name, ExportFormat format) {
    const std::string_view ext = format == ExportFormat::Pdf ? "pdf" : "html";
    std::string out(name);
    // "notes.HTML" for PDF drops four characters, keeping the dot: "notes." plus "pdf" gives
    // "notes.pdf"; ".htm" and ".pdf" drop three.
    if (ends_with_ascii_ci(name, ".html")) return out.substr(0, out.size() - 4).append(ext);
    if (ends_with_ascii_ci(name, ".htm") || ends_with_ascii_ci(name, ".pdf"))
        return out.substr(0, out.size() - 3).append(ext);
    // A name of only white space is returned as it is rather than given an extension.
    if (trim_white_space(name).empty()) return out;
    return out.append(".").append(ext);
}

Result<fs::path> validate_export_path(std::string_view typed, bool pdf) {
    const std::string_view text = trim_white_space(typed);
    // The checks run in this order, so the first failing one names the error the user sees.
    if (text.empty() || has_control_char(text)) return Error{"empty or invalid path"};
    if (text.front() != '/') return Error{"not an absolute path"};
    const fs::path path{std::string(text)};
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return Error{"no file name"};
    const bool right_extension =
        pdf ? ends_with_ascii_ci(name, ".pdf") : ends_with_ascii_ci(name, ".html") || ends_with_ascii_ci(name, ".htm");
    if (!right_extension) return Error{"wrong extension"};
    // With the extension already checked, a last dot at 0 means the name is only the extension,
    // such as ".pdf", with no stem.
    if (name.rfind('.') == 0 || has_reserved_file_char(name)) return Error{"invalid file name"};
    if (!path.has_parent_path()) return Error{"no folder"};
    if (!is_folder(path.parent_path())) return Error{"folder does not exist"};
    if (is_folder(path)) return Error{"a folder has that name"};
    return path;
}

Result<fs::path> partial_output_path(const fs::path& target) {
    // The folder's own limit on name length; 255 bytes when it cannot be asked.
    long limit = target.has_parent_path() ? ::pathconf(target.parent_path().c_str(), _PC_NAME_MAX) : -1;
    return partial_output_path(target, limit > 0 ? static_cast<size_t>(limit) : 255);
}

Result<fs::path> partial_output_path(const fs::path& target, size_t name_limit) {
    if (!target.has_parent_path()) return Error{"no folder"};
    const std::string name = target.filename().string();
    std::string stem = name, ext = "tmp";
    if (std::optional<size_t> dot = extension_dot(name)) {
        stem = name.substr(0, *dot);
        std::string after = name.substr(*dot + 1);
        if (is_valid_utf8(after)) ext = after;
    }
    if (name.empty() || !is_valid_utf8(stem)) stem = "export";
    Result<std::string> token = random_hex_token(6);
    if (!token) return Error{token.error()};
    // For "report.pdf" the suffix is ".part-" + token + ".pdf"; "README", or an extension that is
    // not valid UTF-8, gets ".tmp".
    const std::string suffix = ".part-" + *token + "." + ext;
    // A long target name leaves no room for the suffix: the stem gives way, cut between
    // characters.
    if (stem.size() + suffix.size() > name_limit)
        stem.resize(utf8_floor_boundary(stem, name_limit > suffix.size() ? name_limit - suffix.size() : 0));
    return target.parent_path() / (stem + suffix);
}

bool has_reserved_file_char(std::string_view name) { return name.find_first_of("<>:\"|?*") != std::string_view::npos; }

Status check_exported_file(const fs::path& path) {
    const std::string name = path.filename().string();
    std::optional<size_t> dot = extension_dot(name);
    const std::string_view ext = dot ? std::string_view(name).substr(*dot + 1) : std::string_view();
    // Compared case-blind, so "Report.PDF" counts; stat below follows a link to a regular file.
    const bool exported_kind = ascii_iequals(ext, "html") || ascii_iequals(ext, "htm") || ascii_iequals(ext, "pdf");
    struct stat st;
    if (!path.is_absolute() || !exported_kind || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{"not an exported file"};
    return {};
}

namespace {
// "draft. . " becomes "draft"; these endings are stripped before the stem is used.
std::string_view without_trailing_dots_and_spaces(std::string_view s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

bool is_device_name(std::string_view base) {
    std::string upper(base);
    for (char& c : upper) c = ascii_upper(c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    // COM0 to COM9 and LPT0 to LPT9, in any case, besides CON, PRN, AUX and NUL.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}
}  // namespace

std::string export_file_stem(std::string_view title) {
    std::string cleaned;
    cleaned.reserve(title.size());
    for (size_t pos = 0; pos < title.size();) {
        char32_t c = utf8_next(title, pos);
        // Controls and the nine path-reserved characters each become one underscore, so "a/b:c"
        // becomes "a_b_c".
        const bool reserved = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || c == ':' || c == '"' ||
                              c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
        if (reserved) cleaned += '_';
        else append_utf8(cleaned, c);
    }
    std::string stem(without_trailing_dots_and_spaces(trim_white_space(cleaned)));
    // A stem of 151 bytes or more is cut to at most 150 at a character boundary, then stripped
    // again so the cut leaves no trailing dot or space.
    if (stem.size() >= 151) {
        stem.resize(utf8_floor_boundary(stem, 150));
        stem.resize(without_trailing_dots_and_spaces(stem).size());
    }
    // A stem made only of underscores and dots, as from a title of reserved characters, and an
    // empty stem both become "note".
    if (stem.find_first_not_of("_.") == std::string::npos) return "note";
    // Only the part before the first dot is tested: "con.notes" becomes "_con.notes".
    if (is_device_name(std::string_view(stem).substr(0, stem.find('.')))) stem.insert(stem.begin(), '_');
    return stem;
}

fs::path proposed_export_path(const std::optional<fs::path>& export_dir, std::string_view title, ExportFormat format) {
    std::error_code ec;
    // An export_dir that is relative, missing or not a folder falls back to the default folder.
    fs::path folder = export_dir && export_dir->is_absolute() && fs::is_directory(*export_dir, ec) ? *export_dir
                                                                                                   : default_export_folder();
    return folder / (export_file_stem(title) + (format == ExportFormat::Pdf ? ".pdf" : ".html"));
}
