#pragma once
// Folders of PDF exports that never ended. An export makes its folders in the first of
// pdf_folder_bases that no other user can change ("pebblenotes-pdf-{hex}" for the browser's
// profile, "pebblenotes-pdf-out-{hex}" for the browser's output) and removes them when it ends;
// an export ended by a kill leaves them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// A folder whose last change is newer than this may belong to an export that is starting (its
// folders are made just before the browser starts): it is left for a later start.
inline constexpr int64_t LEFT_EXPORT_FOLDER_MIN_AGE_SECONDS = 60;

// Removes the export folders in each of `bases` that are left: folders (never a link) of the user
// running the program, judged by what was opened, unchanged for at least `min_age_seconds`, whose names no live process
// has on its command line (the browser is given both folders there). Whatever they hold goes
// with them, and no link in them is ever followed. Returns how many were removed.
size_t remove_left_export_folders(const std::vector<std::filesystem::path>& bases,
                                  int64_t min_age_seconds = LEFT_EXPORT_FOLDER_MIN_AGE_SECONDS);

// The same in every folder where exports make them (pdf_folder_bases).
size_t remove_left_export_folders_at_start();
