#pragma once
// Writing one exported note without holding up the interface. HTML goes through a partial file
// that is flushed and renamed onto the target. PDF is printed by a headless Chromium-based
// browser, under a throw-away profile, from a print server of the job's own, into a fresh folder
// that only this user can enter, made where no other user can rename it (pdf_folder_bases); the file it writes there must be a PDF of this user's (a
// regular file with no other name), and the page must really have been served, and to nothing
// else first (no request for it refused as gone while the browser ran), before the program
// writes it to the target. The target is written through a new file of its own, never through a
// link, and replaces an existing file only when the user agreed to that.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.hpp"
#include "storage/config.hpp"
#include "text/result.hpp"

// What an export thread sends back: the written path, or a message.
using ExportResult = Result<std::filesystem::path>;

struct ExportJob {
    std::string page;                 // the file page (build_export_html with for_file set)
    std::string policy;               // that page's content security policy
    std::filesystem::path output;     // the target as validate_export_path returned it
    ExportFormat format = ExportFormat::Html;
    Channel<ExportResult>::Sender result;
    std::function<void()> request_repaint;  // asks the window for a frame (may be empty)
    // How long the browser may take before it is ended.
    std::chrono::milliseconds browser_time_limit{90000};
    // The user agreed to replace a file at `output` (the overwrite question, or the save
    // dialog's). Without it a file found there fails the export and is left alone.
    bool replace_existing = false;
};

struct FoundBrowser {
    std::string name;             // "Microsoft Edge", "Google Chrome", "Brave" or "Chromium"
    std::filesystem::path path;   // the executable as found (a link is started as it is)
};

// The first Chromium-based browser installed: for each browser in the order Edge, Chrome,
// Brave, Chromium, each of its command names is looked for on PATH, then in /usr/bin and
// /snap/bin; a candidate counts when, with its symbolic links resolved, it is an executable
// regular file.
std::optional<FoundBrowser> find_chromium_browser();
// The same search in the given folders only.
std::optional<FoundBrowser> find_chromium_browser_in(const std::vector<std::filesystem::path>& folders);

// The browser's command line for printing `url` into `pdf_path` under the profile folder.
// Running as root adds --no-sandbox, without which Chromium refuses to start.
std::vector<std::string> pdf_browser_arguments(const std::filesystem::path& browser, const std::filesystem::path& profile,
                                               const std::filesystem::path& pdf_path, const std::string& url);

// Runs the job to its end, sends exactly one result and asks for a repaint.
void run_export_job(ExportJob job);
// Starts run_export_job on a detached thread named "pn-export"; fails only when no thread can
// be started.
Status start_export_thread(ExportJob job);

// Removes a folder tree; a failure is retried every 200 ms, 10 tries in all. Reports nothing.
// No link in it is followed.
void remove_temp_profile(const std::filesystem::path& folder);
// The same for the entry `name` of the open folder `base`.
void remove_temp_profile(int base, const std::string& name);

// The folders where a PDF export may make its folders, in the order they are tried: for a
// snap-packaged browser the folder it may write in the home folder, then the temporary folder,
// the user's runtime folder (when one is set) and the program's folder in the user's cache
// folder. The first where no other user can rename or replace anything (open_protected_folder)
// is taken: in a temporary folder every user may write, without the sticky bit, another user
// could move the export's folders aside and put links at their names.
std::vector<std::filesystem::path> pdf_folder_bases(bool snap_browser);
// Renames `from` onto `to`, replacing a file there; the error is the system's text.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
