#pragma once
// Small helpers of the print and export roads: the folder an export proposes, file names of an
// export format, the tests a typed export path must pass before anything is written, the name
// of the partial file an export writes first, and the test that a path really is an exported
// file before it is handed to the desktop. Messages are plain English; callers show them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.hpp"
#include "storage/config.hpp"
#include "text/result.hpp"

// The user's Downloads folder, else Documents (each only when it is an existing folder), else
// the home folder, else ".".
std::filesystem::path default_export_folder();

// The name with the format's extension: a ".html", ".htm" or ".pdf" ending (ASCII case
// ignored) is replaced, a blank name stays as it is, any other name gets ".html" or ".pdf".
std::string export_file_name(std::string_view name, ExportFormat format);

// The path to write for a typed export path, or one of: "empty or invalid path", "not an
// absolute path", "no file name", "wrong extension", "invalid file name", "no folder",
// "folder does not exist", "a folder has that name".
Result<std::filesystem::path> validate_export_path(std::string_view typed, bool pdf);

// "{stem}.part-{12 hex digits}.{ext}" beside the target, or "no folder". The stem is the
// target's, shortened (between characters) when the name would not fit the folder's limit on
// name length; the target's own name is never changed.
Result<std::filesystem::path> partial_output_path(const std::filesystem::path& target);
// The same with the limit on a name's length in bytes given.
Result<std::filesystem::path> partial_output_path(const std::filesystem::path& target, size_t name_limit);

// True when the name holds one of < > : " | ? * (characters Windows forbids in file names;
// exported files keep to names every system can store).
bool has_reserved_file_char(std::string_view name);

// Succeeds only for an absolute path with an .html, .htm or .pdf extension that names an
// existing regular file (links followed); otherwise "not an exported file".
Status check_exported_file(const std::filesystem::path& path);

// The file stem an export proposes for a note title: control characters and < > : " / \ | ? *
// become "_"; white space is trimmed and trailing dots and spaces removed; the stem is cut to at
// most 150 bytes on a character boundary (trailing dots and spaces removed again); a stem of
// only "_" and "." (or nothing) is "note"; a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9
// before the first dot, any case) gets a "_" in front.
std::string export_file_stem(std::string_view title);
// The file an export proposes: the stem of `title` with the format's extension, in the remembered
// export folder when that is absolute and still a folder, else in the default export folder.
std::filesystem::path proposed_export_path(const std::optional<std::filesystem::path>& export_dir,
                                           std::string_view title, ExportFormat format);
