#pragma once
// Helpers of the assistant tests: a recorder of events written as short texts, and the local
// streaming server (tests/llm/sse_server.py) run on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/types.hpp"
#include "platform/process.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

// An event as a short text: "text:…", "full:…", "think:…", "usage:IN/OUT", "done:…", "error:…".
inline std::string describe(const LlmEvent& e) {
    if (auto* t = std::get_if<LlmText>(&e)) return "text:" + t->text;
    if (auto* f = std::get_if<LlmFullText>(&e)) return "full:" + f->text;
    if (auto* th = std::get_if<LlmThinking>(&e)) return "think:" + th->text;
    if (auto* u = std::get_if<LlmUsage>(&e))
        return "usage:" + std::to_string(u->input_tokens) + "/" + std::to_string(u->output_tokens);
    if (auto* d = std::get_if<LlmDone>(&e)) return "done:" + d->stop_reason;
    return "error:" + std::get<LlmError>(e).message;
}

struct Recorder {
    std::vector<std::string> events;
    LlmSink sink() {
        return [this](LlmEvent e) { events.push_back(describe(e)); };
    }
};

// One data line of an event stream.
inline std::string sse(const nlohmann::json& event) { return "data: " + event.dump() + "\n\n"; }

class StreamServer {
public:
    // With `cert` and `key` the server speaks TLS.
    explicit StreamServer(const fs::path& cert = {}, const fs::path& key = {}) {
        scenarios_ = dir_ / "scenarios.json";
        log_ = dir_ / "requests.jsonl";
        write_file(scenarios_, "{}");
        std::vector<std::string> argv = {"python3", (source_dir() / "tests/llm/sse_server.py").string(),
                                         scenarios_.string(), log_.string()};
        if (!cert.empty()) {
            argv.push_back(cert.string());
            argv.push_back(key.string());
        }
        SpawnOptions options;
        options.pipe_stdout = true;
        Result<ChildProcess> child = spawn_process(argv, options);
        if (!child) {
            ADD_FAILURE() << "cannot start the test server: " << child.error();
            return;
        }
        child_ = *child;
        // Python starting under a loaded machine (a full parallel test run) can take many seconds.
        std::string line;
        pollfd p{child_.stdout_fd, POLLIN, 0};
        const int wait_ms = static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count());
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, wait_ms) > 0) {
            char buf[64];
            ssize_t n = ::read(child_.stdout_fd, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) ADD_FAILURE() << "the test server gave no port";
    }
    ~StreamServer() {
        if (child_.pid > 0) {
            kill_process_tree(child_.pid);
            wait_process(child_.pid);
        }
        close_fd(child_.stdout_fd);
    }
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    std::string url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // What the server answers on `path`.
    void play(const std::string& path, nlohmann::json scenario) {
        nlohmann::json all = nlohmann::json::parse(read_file(scenarios_));
        all[path] = std::move(scenario);
        write_file(scenarios_, all.dump());
    }
    void play_events(const std::string& path, const std::vector<nlohmann::json>& events) {
        nlohmann::json chunks = nlohmann::json::array();
        for (const auto& e : events) chunks.push_back(sse(e));
        play(path, {{"chunks", chunks}});
    }
    // The requests received so far, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        if (!fs::exists(log_)) return out;
        std::string text = read_file(log_);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }

private:
    TempDir dir_;
    fs::path scenarios_, log_;
    ChildProcess child_;
    int port_ = 0;
};
