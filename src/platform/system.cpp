/*
 * Connects the program to the Linux desktop: it starts xdg-open and the file manager's ShowItems
 * call through the process helpers, reads the preferred languages from the locale variables, names
 * and detaches threads, builds file addresses and returns freed heap pages. show_in_file_manager
 * builds its gdbus call from show_items_command and file_url, and falls back to open_with_system
 * on the parent folder. run_detached names its thread through set_thread_name. The functions keep
 * no state between calls.
 */
#include "platform/system.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/process.hpp"

Status open_with_system(const std::string& target, int wait_ms) {
    // xdg-open reports a missing or failing opener through its exit status, so it is given a
    // moment to finish; one that is still running by then has handed the target over.
    return launch_program({"xdg-open", target}, wait_ms);
}

std::vector<std::string> show_items_command(const std::filesystem::path& path) {
    // file_url leaves only unreserved characters, "/" and "%" in the address, so it can stand
    // between single quotes in the call's argument text as it is.
    return {"gdbus",
            "call",
            "--session",
            "--timeout",
            "3",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + file_url(path) + "']",
            ""};
}

Status show_in_file_manager(const std::filesystem::path& path, int wait_ms) {
    // The gdbus call is bounded by its own 4000 ms, whatever wait_ms is; no result or a non-zero
    // exit falls back to opening the folder.
    auto shown = run_command_within(show_items_command(path), std::chrono::milliseconds(4000));
    if (shown && shown->exit_code == 0) return {};
    return open_with_system(file_url(path.parent_path()), wait_ms);
}

Status run_detached(std::string name, std::function<Status()> work, std::function<void(const std::string&)> on_failure) {
    try {
        // The lambda owns its name, work and callback by move, because the detached thread
        // outlives this call.
        std::thread([name = std::move(name), work = std::move(work), on_failure = std::move(on_failure)] {
            set_thread_name(name);
            if (Status done = work(); !done && on_failure) on_failure(done.error());
        }).detach();
    } catch (const std::system_error& e) {
        // std::thread reports a thread that cannot be started as std::system_error, the only
        // failure returned here.
        return Error{e.what()};
    }
    return {};
}

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> out;
    // A locale name becomes a tag: codeset and modifier dropped, "_" read as "-".
    auto add = [&](std::string_view raw) {
        // For example, "pt_BR.UTF-8@euro" keeps "pt_BR", which becomes "pt-BR".
        std::string_view base = raw.substr(0, raw.find_first_of(".@"));
        if (base.empty() || base == "C" || base == "POSIX") return;
        std::string tag(base);
        std::replace(tag.begin(), tag.end(), '_', '-');
        if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    };
    if (const char* lang = std::getenv("LANGUAGE"); lang && *lang) {
        std::string s = lang;
        size_t start = 0;
        // The "<=" yields an empty last piece for a trailing colon ("de:" gives "de" and ""),
        // which add skips.
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            add(s.substr(start, end - start));
            start = end + 1;
        }
    }
    // Only the first variable that is set and non-empty counts, after every LANGUAGE entry, and
    // only when its tag is new.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            add(v);
            break;
        }
    }
    return out;
}

void set_thread_name(std::string_view name) {
    // Linux keeps 16 bytes including the NUL, and pthread_setname_np fails on a longer name, so
    // the name is cut first.
    std::string n(name.substr(0, 15));
    pthread_setname_np(pthread_self(), n.c_str());
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

std::string file_url(const std::filesystem::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Each other byte becomes two uppercase hex digits: a space (0x20) gives "%20", and
            // UTF-8 names are encoded byte by byte.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The 0 keeps no spare padding at the top of the heap.
void release_free_memory() { malloc_trim(0); }
