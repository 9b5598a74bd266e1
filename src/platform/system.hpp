#pragma once
// Desktop integration: opening things with the user's programs, preferred languages, threads.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

// The file: address of a local path, every byte outside the unreserved characters and "/"
// percent-encoded ("/a/b c" gives "file:///a/b%20c"), so that a space, "%", "#" or "?" in a
// folder name cannot change what the address names.
std::string file_url(const std::filesystem::path& path);

// Opens a URL or a file with the desktop's default program (xdg-open), passing it as one
// argument. Waits up to `wait_ms` for xdg-open: a non-zero exit status is the error; one still
// running then counts as opened and is reaped in the background.
Status open_with_system(const std::string& target, int wait_ms = 2000);

// How long an opener started for the user is watched for a failure when the watching runs on a
// thread of its own: an opener that fails late (xdg-open gives up on a browser that will not
// start only after some seconds) is still reported.
inline constexpr int OPENER_WATCH_MS = 120000;
// Runs `work` on a detached thread named `name` and hands its error, if it fails, to
// `on_failure` on that thread. Fails only when no thread can be started.
Status run_detached(std::string name, std::function<Status()> work, std::function<void(const std::string&)> on_failure);

// Asks the desktop's file manager to show `path` selected in its folder (the FreeDesktop
// org.freedesktop.FileManager1.ShowItems call through gdbus). When no file manager answers that
// call, the folder itself is opened with xdg-open. The file's address is percent-encoded, so
// nothing in the name can change the call.
// `wait_ms`: how long that xdg-open is given to fail, as for open_with_system.
Status show_in_file_manager(const std::filesystem::path& path, int wait_ms = 2000);
// The gdbus command line of the ShowItems call for `path`.
std::vector<std::string> show_items_command(const std::filesystem::path& path);

// The user's preferred interface languages, most wanted first, as BCP 47-like tags
// ("pt-BR"): $LANGUAGE (a colon list), then the first set of LC_ALL, LC_MESSAGES, LANG.
// The codeset and modifier are dropped; "C" and "POSIX" are not languages.
std::vector<std::string> preferred_ui_languages();

// Names the calling thread (cut to the 15 bytes the kernel keeps).
void set_thread_name(std::string_view name);
// Writing to a closed pipe must give EPIPE, not end the program.
void ignore_sigpipe();
// Gives the pages of freed heap memory back to the system (a build of the font atlas and the
// first shader compiles leave several megabytes of freed blocks between blocks still in use,
// which the allocator would keep resident). Takes a few milliseconds: for idle moments.
void release_free_memory();
