#include "platform/system.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "platform/process.hpp"

Status open_with_system(const std::string& target) {
    auto child = spawn_process({"xdg-open", target}, SpawnOptions{});
    if (!child) return Error{child.error()};
    reap_in_background(child->pid);
    return {};
}

namespace {
std::string clean_locale(std::string v) {
    size_t cut = v.find_first_of(".@");
    if (cut != std::string::npos) v.resize(cut);
    for (char& c : v)
        if (c == '_') c = '-';
    if (v == "C" || v == "POSIX") return {};
    return v;
}
}  // namespace

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> out;
    auto add = [&](const std::string& raw) {
        std::string tag = clean_locale(raw);
        if (tag.empty()) return;
        for (const auto& t : out)
            if (t == tag) return;
        out.push_back(tag);
    };
    if (const char* lang = std::getenv("LANGUAGE"); lang && *lang) {
        std::string s = lang;
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            add(s.substr(start, end - start));
            start = end + 1;
        }
    }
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
    std::string n(name.substr(0, 15));
    pthread_setname_np(pthread_self(), n.c_str());
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }
