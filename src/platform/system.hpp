#pragma once
// Desktop integration: opening things with the user's programs, preferred languages, threads.
#include <filesystem>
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

// Asks the desktop's file manager to show `path` selected in its folder (the FreeDesktop
// org.freedesktop.FileManager1.ShowItems call through gdbus). When no file manager answers that
// call, the folder itself is opened with xdg-open. The file's address is percent-encoded, so
// nothing in the name can change the call.
Status show_in_file_manager(const std::filesystem::path& path);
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
