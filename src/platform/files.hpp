#pragma once
// Safe file replacement.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "text/result.hpp"

struct AtomicWriteOptions {
    // Temporary file name, created in the target's folder; empty picks ".{name}.{random}.tmp".
    std::string temp_name;
    // Mode of a file that does not exist yet (an existing target keeps its own mode).
    mode_t new_file_mode = 0644;
    // Fail instead of replacing an existing target (renameat2 with RENAME_NOREPLACE).
    bool no_replace = false;
};

// Writes `bytes` to a temporary file in the target's folder (created exclusively), flushes it
// to disk, renames it over the target and flushes the folder. A symbolic link at the target
// is followed, so the file it points to is replaced and the link kept. On any failure the old
// file is left as it was, the temporary is removed, and the error names what failed.
Status write_file_atomically_at(const std::filesystem::path& target, std::string_view bytes,
                                const AtomicWriteOptions& options = {});

// Reads at most `limit` bytes of a file; `truncated` tells whether more were there.
struct FileBytes {
    std::string bytes;
    bool truncated = false;
    // The opened file's information (following links), when it could be read: callers that
    // need the size or time need not look the path up a second time.
    bool has_info = false;
    uint64_t file_size = 0;
    int64_t mtime_seconds = 0;
    uint32_t mtime_nanoseconds = 0;
};
Result<FileBytes> read_file_bytes(const std::filesystem::path& path, size_t limit = SIZE_MAX);

// errno as a readable sentence, e.g. "Permission denied (os error 13)".
std::string errno_text(int err);
