#include "print/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/private_folder.hpp"
#include "print/export.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EXPORT_FOLDER_PREFIX = "pebblenotes-pdf-";

// The export folder names ("pebblenotes-pdf-…") the live processes have in their command
// lines. Processes that cannot be read (another user's, gone meanwhile) name none.
std::set<std::string> folders_in_use() {
    std::set<std::string> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* e = ::readdir(proc)) {
        const std::string_view pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const std::string path = "/proc/" + std::string(pid) + "/cmdline";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string line;
        char buffer[8192];
        for (ssize_t n; line.size() < (1u << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        for (size_t at = line.find(EXPORT_FOLDER_PREFIX); at != std::string::npos;
             at = line.find(EXPORT_FOLDER_PREFIX, at + 1)) {
            const size_t end = line.find_first_of(std::string_view("/\0", 2), at);
            out.insert(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
    }
    ::closedir(proc);
    return out;
}

// Whether `name` is one an export gives its folders.
bool export_folder_name(std::string_view name) {
    return name.starts_with(EXPORT_FOLDER_PREFIX) && name.size() > EXPORT_FOLDER_PREFIX.size() &&
           name.find_first_of("/\n") == std::string_view::npos;
}

}  // namespace

size_t remove_left_export_folders(const std::vector<fs::path>& bases, int64_t min_age_seconds) {
    size_t removed = 0;
    std::optional<std::set<std::string>> in_use;  // read once, when a folder is found
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const fs::path& base : bases) {
        const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base_fd < 0) continue;
        std::vector<std::string> candidates;
        if (DIR* dir = ::fdopendir(::dup(base_fd))) {
            while (const dirent* e = ::readdir(dir))
                if (export_folder_name(e->d_name)) candidates.emplace_back(e->d_name);
            ::closedir(dir);
        }
        for (const std::string& name : candidates) {
            // The folder is judged by what was opened, never by its name looked up again: in a
            // folder others may write, the name can lead elsewhere a moment later.
            UniqueFd folder(::openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder) continue;
            struct stat st;
            if (::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (st.st_uid != ::geteuid()) continue;
            if (now - static_cast<int64_t>(st.st_mtim.tv_sec) < min_age_seconds) continue;
            if (!in_use) in_use = folders_in_use();
            if (in_use->contains(name)) continue;
            // Emptied through its descriptor; the name then only loses an empty folder.
            if (remove_folder_contents(folder.get()) && ::unlinkat(base_fd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        }
        ::close(base_fd);
    }
    return removed;
}

size_t remove_left_export_folders_at_start() { return remove_left_export_folders(pdf_folder_bases(true)); }
