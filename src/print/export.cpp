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

#include "platform/files.hpp"
#include "platform/paths.hpp"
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

Result<fs::path> make_profile_folder(const FoundBrowser& browser) {
    fs::path base = temp_root();
    // A snap-packaged Chromium can only write below its own folder in the home folder.
    if (browser.path.string().find("/snap/") != std::string::npos) {
        fs::path snap = home_dir() / "snap/chromium/common";
        std::error_code ec;
        if (fs::is_directory(snap, ec)) base = snap;
    }
    Result<std::string> token = random_hex_token(8);
    if (!token) return Error{"temporary profile: " + token.error()};
    fs::path folder = base / ("pebblenotes-pdf-" + *token);
    if (::mkdir(folder.c_str(), 0700) != 0) return Error{"temporary profile: " + errno_text(errno)};
    return folder;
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

// The partial file is a PDF: a regular file (not a link) of a sane size starting "%PDF-".
Status check_pdf(const fs::path& partial) {
    struct stat st;
    if (::lstat(partial.c_str(), &st) != 0) return Error{"the browser did not write the PDF"};
    if (!S_ISREG(st.st_mode) || st.st_size < 8 || static_cast<uint64_t>(st.st_size) > PDF_SIZE_LIMIT)
        return Error{"the browser wrote an invalid PDF"};
    int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Error{errno_text(errno)};
    char head[5];
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const int e = errno;
    ::close(fd);
    if (got < sizeof head) return Error{got == 0 && e ? errno_text(e) : "the browser wrote an invalid PDF"};
    if (std::string_view(head, 5) != "%PDF-") return Error{"the browser wrote an invalid PDF"};
    return {};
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

// A file, a link or an empty folder in the partial file's place goes; the outcome is ignored.
void remove_partial(const fs::path& partial) {
    std::error_code ec;
    fs::remove(partial, ec);
}

ExportResult export_html(const ExportJob& job) {
    // Written to a temporary of its own beside the target, flushed and renamed onto it; the
    // temporary goes on any failure. A symbolic link at the target is replaced, as the PDF's
    // rename replaces it: the file it points to is never written.
    AtomicWriteOptions options;
    options.follow_links = false;
    Status written = write_file_atomically_at(job.output, job.page, options);
    if (!written) return Error{written.error()};
    return job.output;
}

ExportResult export_pdf_in(const ExportJob& job, const FoundBrowser& browser, const fs::path& profile) {
    Result<fs::path> partial = partial_output_path(job.output);
    if (!partial) return Error{partial.error()};
    if (Status writable = check_folder_writable(*partial); !writable) return Error{writable.error()};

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
    Result<ChildProcess> child = spawn_process(pdf_browser_arguments(browser.path, profile, *partial, *url), spawn);
    if (!child) return Error{browser.name + ": " + child.error()};

    Result<int> code = wait_for_browser(child->pid, browser, job.browser_time_limit);
    if (!code) {
        remove_partial(*partial);
        return Error{code.error()};
    }
    // A request for the page refused as gone while the browser ran: something else may have had
    // the page first, and the browser printed the refusal. Nothing is saved then.
    if (server_options.refused->load()) {
        remove_partial(*partial);
        return Error{std::string(PAGE_TAKEN_MESSAGE)};
    }
    Status checked = check_pdf(*partial);
    // A PDF of an error answer, or of anything but this job's page, is no export of the note.
    if (checked && !server_options.served->load()) checked = Error{"the browser did not load the page"};
    if (checked) checked = rename_file(*partial, job.output);
    if (!checked) {
        remove_partial(*partial);
        if (*code != 0) return Error{browser.name + " could not create the PDF (" + std::to_string(*code) + ")"};
        return Error{checked.error()};
    }
    return job.output;
}

ExportResult export_pdf(const ExportJob& job) {
    std::optional<FoundBrowser> browser = find_chromium_browser();
    if (!browser) return Error{"No Chromium-based browser (Edge / Chrome / Chromium) was found"};
    Result<fs::path> profile = make_profile_folder(*browser);
    if (!profile) return Error{profile.error()};
    ExportResult result = export_pdf_in(job, *browser, *profile);
    remove_temp_profile(*profile);
    return result;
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

void remove_temp_profile(const fs::path& folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!ec || !fs::exists(folder, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

Status rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error{errno_text(errno)};
    return {};
}
