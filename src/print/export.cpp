#include "print/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/system.hpp"
#include "print/paths.hpp"
#include "print/server.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t PDF_SIZE_LIMIT = 536870912;  // 512 MiB
constexpr std::string_view PAGE_TAKEN_MESSAGE =
    "The page was fetched by another program before the browser; nothing was saved";

struct BrowserKind {
    const char* name;
    std::vector<const char*> commands;
};

const std::vector<BrowserKind>& browser_kinds() {
    static const std::vector<BrowserKind> kinds = {
        {"Microsoft Edge", {"microsoft-edge", "microsoft-edge-stable"}},
        {"Google Chrome", {"google-chrome", "google-chrome-stable"}},
        {"Brave", {"brave-browser"}},
        {"Chromium", {"chromium", "chromium-browser"}},
    };
    return kinds;
}

std::vector<fs::path> browser_folders() {
    // Only absolute entries: a browser is never taken from the current folder.
    std::vector<fs::path> dirs = absolute_path_entries();
    dirs.emplace_back("/usr/bin");
    dirs.emplace_back("/snap/bin");
    return dirs;
}

// Whether the browser is a snap-packaged one, which can only write below its own folder in the
// home folder.
bool is_snap_browser(const FoundBrowser& browser) { return browser.path.string().find("/snap/") != std::string::npos; }

// The folders of one PDF export, made in a base folder where no other user can rename or
// replace anything: the browser's profile and the folder it writes the PDF in, both new and
// only this user's. The browser is given their paths; the program itself reaches them only
// through the descriptors held here.
struct ExportFolders {
    ProtectedFolder base;
    std::string profile_name, output_name;
    UniqueFd profile, output;

    fs::path profile_path() const { return base.path / profile_name; }
    fs::path output_path() const { return base.path / output_name; }
    // Removes both folders, relative to the base as it was opened.
    ~ExportFolders() {
        profile.reset();
        output.reset();
        if (!base.fd) return;
        if (!profile_name.empty()) remove_temp_profile(base.fd.get(), profile_name);
        if (!output_name.empty()) remove_temp_profile(base.fd.get(), output_name);
    }
};

// The first base in pdf_folder_bases that is closed to other users, opened. The program's own
// cache folder (and the cache folder above it) is made when it is reached, only inside a folder
// found closed to others. Without one, the refusal names every base and why it was refused.
Result<ProtectedFolder> open_export_base(const FoundBrowser& browser) {
    const fs::path cache = cache_root() / "pebblenotes";
    std::string refused;
    for (const fs::path& base : pdf_folder_bases(is_snap_browser(browser))) {
        Result<ProtectedFolder> opened = base == cache ? make_protected_folder(base) : open_protected_folder(base);
        if (opened) return opened;
        // The error names the folder at fault: the base, or a folder on the way to it.
        const std::string& why = opened.error();
        if (!refused.empty()) refused += "; ";
        refused += isolated_path(why.starts_with(base.string() + ": ") ? why : base.string() + " (" + why + ")");
    }
    // Unshaped: the message is shown inside another one, shaped with it.
    return Error{fill_placeholders(
        lookup_translation(current_language(), "PDF の一時ファイルを置ける、ほかのユーザーが変更できないフォルダーが見つかりませんでした: {folders}",
                           "No folder that other users can't change was found for the PDF's temporary files: {folders}"),
        {{"folders", refused}})};
}

// Makes the export's folders: the profile "pebblenotes-pdf-{16 hex digits}" and the output
// folder "pebblenotes-pdf-out-{16 hex digits}".
Status make_export_folders(const FoundBrowser& browser, ExportFolders& folders) {
    Result<ProtectedFolder> base = open_export_base(browser);
    if (!base) return Error{base.error()};
    folders.base = std::move(*base);
    for (auto [name, fd, prefix] : {std::tuple{&folders.profile_name, &folders.profile, "pebblenotes-pdf-"},
                                    std::tuple{&folders.output_name, &folders.output, "pebblenotes-pdf-out-"}}) {
        Result<std::string> token = random_hex_token(8);
        if (!token) return Error{"temporary profile: " + token.error()};
        Result<UniqueFd> made = make_private_folder_at(folders.base.fd.get(), prefix + *token);
        if (!made) return Error{"temporary profile: " + made.error()};
        *name = prefix + *token;
        *fd = std::move(*made);
    }
    return {};
}

// Ends the browser with everything it started and reaps it.
void end_browser(pid_t pid) {
    kill_process_tree(pid, 500);
    (void)wait_process(pid);
}

// The browser's exit code, or a message when it had to be ended or could not be waited for.
Result<int> wait_for_browser(pid_t pid, const FoundBrowser& browser, std::chrono::milliseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            continue;
        }
        if (r < 0 && errno != EINTR) {
            const int e = errno;
            end_browser(pid);
            return Error{errno_text(e)};
        }
        if (std::chrono::steady_clock::now() - started >= limit) {
            end_browser(pid);
            return Error{browser.name + " did not finish the PDF in time"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether a PDF file ends in its "%%EOF" marker, with nothing but line ends or blanks after
// it. A file whose writer stopped half-way (a disk full) lacks it.
bool ends_with_pdf_trailer(std::string_view bytes) {
    const size_t last = bytes.find_last_not_of(" \t\r\n\f");
    return last != std::string_view::npos && bytes.substr(0, last + 1).ends_with("%%EOF");
}

// The PDF the browser wrote in the private folder (open as `folder`), read whole. It must be a regular file (not a
// link) of this user with no other name (a hard link would let its other owner change it), of a
// sane size, starting "%PDF-" and ending in its trailer.
Result<std::string> read_browser_pdf(int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) return Error{"the browser wrote an invalid PDF"};
        return Error{"the browser did not write the PDF"};
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_size < 8 ||
        static_cast<uint64_t>(st.st_size) > PDF_SIZE_LIMIT) {
        ::close(fd);
        return Error{"the browser wrote an invalid PDF"};
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    int e = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got < 5 && e) return Error{errno_text(e)};
    if (got < bytes.size() || std::string_view(bytes).substr(0, 5) != "%PDF-" || !ends_with_pdf_trailer(bytes))
        return Error{"the browser wrote an invalid PDF"};
    return bytes;
}

// How the export writes its target: never through a link at it, with the mode of a new file,
// and over an existing file only when the user agreed to replace it.
AtomicWriteOptions target_write_options(const ExportJob& job) {
    AtomicWriteOptions options;
    options.follow_links = false;
    options.keep_mode = false;
    options.no_replace = !job.replace_existing;
    return options;
}

// Whether a file can be made in the partial file's folder, tried by making the partial file
// (new, never through a link) and removing it again. The browser tells nothing of why it could
// not write; this gives the system's reason before it is started.
Status check_folder_writable(const fs::path& partial) {
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{partial.parent_path().string() + ": " + errno_text(errno)};
    ::close(fd);
    ::unlink(partial.c_str());
    return {};
}

ExportResult export_html(const ExportJob& job) {
    // Written to a temporary of its own beside the target, flushed and renamed onto it; the
    // temporary goes on any failure. A symbolic link at the target is replaced: the file it
    // points to is never written.
    Status written = write_file_atomically_at(job.output, job.page, target_write_options(job));
    if (!written) return Error{written.error()};
    return job.output;
}

ExportResult export_pdf_in(const ExportJob& job, const FoundBrowser& browser, const ExportFolders& folders) {
    // The browser writes only inside the private folder; the result is then written to the
    // target by this program.
    constexpr const char* PDF_NAME = "print.pdf";

    PrintServerOptions server_options;
    server_options.served = std::make_shared<std::atomic<bool>>(false);
    server_options.refused = std::make_shared<std::atomic<bool>>(false);
    // The server stays while the browser may still come: a browser that starts slowly, after
    // something else took the page, is then refused as gone (and the export knows) rather than
    // finding the port closed.
    server_options.linger_after_serving = std::max(server_options.linger_after_serving, job.browser_time_limit);
    Result<std::string> url = start_print_server(job.page, job.policy, server_options);
    if (!url) return Error{url.error()};

    SpawnOptions spawn;
    spawn.discard_output = true;
    Result<ChildProcess> child = spawn_process(
        pdf_browser_arguments(browser.path, folders.profile_path(), folders.output_path() / PDF_NAME, *url), spawn);
    if (!child) return Error{browser.name + ": " + child.error()};

    Result<int> code = wait_for_browser(child->pid, browser, job.browser_time_limit);
    if (!code) return Error{code.error()};
    // A request for the page refused as gone while the browser ran: something else may have had
    // the page first, and the browser printed the refusal. Nothing is saved then.
    if (server_options.refused->load()) return Error{std::string(PAGE_TAKEN_MESSAGE)};
    // A browser that failed may have stopped half-way through the file: whatever it left is not
    // saved, even when it looks whole.
    if (*code != 0) return Error{browser.name + " could not create the PDF (" + std::to_string(*code) + ")"};
    Result<std::string> pdf = read_browser_pdf(folders.output.get(), PDF_NAME);
    if (!pdf) return Error{pdf.error()};
    // A PDF of an error answer, or of anything but this job's page, is no export of the note.
    if (!server_options.served->load()) return Error{"the browser did not load the page"};
    Status written = write_file_atomically_at(job.output, *pdf, target_write_options(job));
    if (!written) return Error{written.error()};
    return job.output;
}

ExportResult export_pdf(const ExportJob& job) {
    std::optional<FoundBrowser> browser = find_chromium_browser();
    if (!browser) return Error{"No Chromium-based browser (Edge / Chrome / Chromium) was found"};
    // Whether the target's folder takes a new file at all, with the system's reason if not,
    // before anything is made for the browser.
    Result<fs::path> probe = partial_output_path(job.output);
    if (!probe) return Error{probe.error()};
    if (Status writable = check_folder_writable(*probe); !writable) return Error{writable.error()};
    ExportFolders folders;  // removed when the export ends, however it ends
    if (Status made = make_export_folders(*browser, folders); !made) return Error{made.error()};
    return export_pdf_in(job, *browser, folders);
}

}  // namespace

std::optional<FoundBrowser> find_chromium_browser() { return find_chromium_browser_in(browser_folders()); }

std::optional<FoundBrowser> find_chromium_browser_in(const std::vector<fs::path>& folders) {
    for (const BrowserKind& kind : browser_kinds()) {
        for (const char* command : kind.commands) {
            for (const fs::path& dir : folders) {
                fs::path candidate = dir / command;
                if (is_executable_file(candidate)) return FoundBrowser{kind.name, candidate};
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> pdf_browser_arguments(const fs::path& browser, const fs::path& profile, const fs::path& pdf_path,
                                               const std::string& url) {
    std::vector<std::string> args = {
        browser.string(),
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--disable-sync",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-features=Translate,MediaRouter,OptimizationHints",
        "--mute-audio",
        "--hide-scrollbars",
        "--no-pdf-header-footer",
        "--print-to-pdf-no-header",
    };
    // Chromium will not start as root with its sandbox.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("--user-data-dir=" + profile.string());
    args.push_back("--print-to-pdf=" + pdf_path.string());
    args.push_back(url);
    return args;
}

void run_export_job(ExportJob job) {
    ExportResult result = job.format == ExportFormat::Pdf ? export_pdf(job) : export_html(job);
    job.result.send(std::move(result));
    if (job.request_repaint) job.request_repaint();
}

Status start_export_thread(ExportJob job) {
    try {
        std::thread([job = std::move(job)]() mutable {
            set_thread_name("pn-export");
            run_export_job(std::move(job));
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return {};
}

void remove_temp_profile(int base, const std::string& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (remove_tree_at(base, name)) return;
        struct stat st;
        if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void remove_temp_profile(const fs::path& folder) {
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    UniqueFd base(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base) remove_temp_profile(base.get(), folder.filename().string());
}

std::vector<fs::path> pdf_folder_bases(bool snap_browser) {
    std::vector<fs::path> bases;
    if (snap_browser) bases.push_back(home_dir() / "snap/chromium/common");
    bases.push_back(temp_root());
    if (fs::path runtime = runtime_root(); !runtime.empty()) bases.push_back(runtime);
    bases.push_back(cache_root() / "pebblenotes");
    return bases;
}

Status rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error{errno_text(errno)};
    return {};
}
