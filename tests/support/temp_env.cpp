/*
 * Scoped test fixtures over the process's files and environment. TempDir makes a unique folder
 * under the system temp directory and removes it, and ScopedEnv saves and restores one variable.
 * IsolatedHome and FakeBin build on both to redirect the home folders and PATH. Each undoes its
 * change in its destructor. FileSizeLimit lowers RLIMIT_FSIZE with SIGXFSZ ignored and puts both
 * back at the end.
 */
#include "support/temp_env.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pn-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards the buffer of `tmpl` holds the
    // folder's real name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so removal can go through.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped so that a link to a folder outside does not get its target's mode
        // changed; 0700 lets the owner list and delete each folder's entries.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // An unset variable leaves old_ empty, which the destructor turns back into an unset variable
    // rather than an empty value.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

IsolatedHome::IsolatedHome() {
    fs::create_directories(dir_.path() / ".config");
    fs::create_directories(dir_.path() / ".local/share");
    // env_ is declared after dir_, so these guards restore the variables before the temporary home
    // is removed.
    env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.path().string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_.path() / ".config").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_.path() / ".local/share").string()));
    env_.push_back(std::make_unique<ScopedEnv>("PEBBLE_NOTES_LANG", std::nullopt));
}

void write_file(const fs::path& path, const std::string& bytes) {
    // Missing parent folders are created first; a path with no parent, such as a bare file name,
    // is written in the current folder.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked once after the write, so a failure to open and a failure to
    // write throw the same error.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

FakeBin::FakeBin() {
    const char* old = std::getenv("PATH");
    // The fake folder comes first so its scripts shadow programs of the same name; when PATH is
    // unset, /usr/bin and /bin keep the real programs reachable.
    std::string p = dir_.path().string() + ":" + (old ? old : "/usr/bin:/bin");
    path_env_ = std::make_unique<ScopedEnv>("PATH", p);
}

void FakeBin::add(const std::string& name, const std::string& script_body) {
    fs::path p = dir_.path() / name;
    // The shebang line makes the body run under /bin/sh, and the 0755 mode set next makes the
    // script executable.
    write_file(p, "#!/bin/sh\n" + script_body + "\n");
    ::chmod(p.c_str(), 0755);
}

bool process_alive(const std::string& pid) {
    std::string stat;
    try {
        // When there is no /proc entry, because the process has gone and been reaped, the read
        // throws, and that counts as not alive.
        stat = read_file("/proc/" + pid + "/stat");
    } catch (...) {
        return false;
    }
    // In /proc/<pid>/stat the state letter follows the parenthesis that closes the command name,
    // so ") Z" marks a zombie.
    return !stat.empty() && stat.find(") Z") == std::string::npos;
}

fs::path source_dir() {
    const char* s = std::getenv("PN_SOURCE_DIR");
    // Without PN_SOURCE_DIR, the current folder is taken as the source folder.
    return s ? fs::path(s) : fs::current_path();
}

struct FileSizeLimit::State {
    struct rlimit limit;
    struct sigaction action;
};

FileSizeLimit::FileSizeLimit(unsigned long long bytes) : saved_(std::make_unique<State>()) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_->limit) != 0) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_->action);
    // Only the soft limit is lowered and the hard limit is kept as saved, a change an unprivileged
    // process is allowed to make.
    struct rlimit small = saved_->limit;
    small.rlim_cur = bytes;
    // active() reports whether the lower limit took effect; by this point SIGXFSZ is ignored
    // either way.
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    ::sigaction(SIGXFSZ, &saved_->action, nullptr);
}
