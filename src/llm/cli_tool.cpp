#include "llm/cli_tool.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/answer_limit.hpp"
#include "llm/cli_events.hpp"
#include "llm/discovery.hpp"
#include "llm/http.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "text/unicode.hpp"

namespace fs = std::filesystem;

namespace {

// Creates the folder and its missing parents, each new one private to this user.
Status make_private_folders(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return Error{built.string() + ": " + errno_text(errno)};
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Error{folder.string() + ": " + errno_text(ENOTDIR)};
    return {};
}

// Removes the entries of `base` named "run-…" last written more than a day before `now`;
// entries dated in the future, other names and failures are left alone.
void remove_old_run_dirs(const fs::path& base, std::chrono::system_clock::time_point now) {
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("run-")) continue;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        if (written >= now || now - written <= RUN_DIR_MAX_AGE) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
    }
}

std::string message(std::string_view ja, std::string_view en) {
    return std::string(lookup_translation(current_language(), ja, en));
}

// The tool's name, the sign-in hint and, when there is one, the end of its standard error.
std::string tool_message(std::string_view tool, std::string_view stderr_tail) {
    std::string out = std::string(tool) + ": " +
                      message("ログインが切れている可能性があります。ターミナルで CLI を起動してログインし直してください。",
                              "You may need to sign in again. Run the CLI in a terminal and log in.");
    const std::string_view tail = trim_white_space(stderr_tail);
    if (!tail.empty()) out += "\n\n" + std::string(tail);
    return out;
}

void remove_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The final event after the tool's run, when its own lines have not ended the request. A tool
// that exits without its final line has not given a complete answer, whatever its exit code:
// when it gave part of one it ended early, and when it gave nothing it may need a new sign-in.
void finish(const ChildResult& r, const ChildLimits& limits, bool done, bool answered, std::string_view tool,
            const LlmSink& sink) {
    switch (r.end) {
        case ChildEnd::StartFailed:
            sink(LlmError{fill_placeholders(lookup_translation(current_language(), "CLI を起動できませんでした: {e}",
                                                               "Couldn't start the CLI: {e}"),
                                            {{"e", r.error}})});
            return;
        case ChildEnd::Cancelled: sink(LlmError{cancelled_message()}); return;
        case ChildEnd::LineTooLong:
            sink(LlmError{std::string(tool) + ": " +
                          fill_placeholders(lookup_translation(current_language(),
                                                               "CLI の出力の 1 行が {mib} MiB を超えたため、実行を止めました。",
                                                               "The CLI printed a line longer than {mib} MiB, so the run was stopped."),
                                            {{"mib", std::to_string(line_limit_mib(limits.max_line_bytes))}})});
            return;
        case ChildEnd::Exited:
        case ChildEnd::Complete: break;
    }
    if (done) return;
    std::string_view tail = trim_white_space(r.stderr_tail);
    if (r.output_not_utf8) {
        // Not a sign-in matter: the tool printed something that is not text.
        std::string out = std::string(tool) + ": " +
                          message("CLI の出力を読み取れませんでした。UTF-8 として正しいテキストではありません。",
                                  "The CLI's output could not be read: it is not valid UTF-8 text.");
        if (!tail.empty()) out += "\n\n" + std::string(tail);
        sink(LlmError{std::move(out)});
        return;
    }
    if (!answered) {
        sink(LlmError{tool_message(tool, r.stderr_tail)});
        return;
    }
    std::string out = std::string(tool) + ": " +
                      message("回答が完了する前に CLI が終了しました。", "The CLI ended before its answer was complete.");
    if (!tail.empty()) out += "\n\n" + std::string(tail);
    sink(LlmError{std::move(out)});
}

// Runs the tool with its lines handed to `handle`; the reading ends as soon as the tool's
// final line has been taken, or its answer has grown past `max_answer_bytes`, and the tool with
// everything it started is ended then, so a tool that prints its result and then hangs, or one
// that never ends its answer, costs nothing more.
template <class State, class Handle>
void run_tool(const ChildCommand& command, std::string stdin_text, std::string_view tool, Handle handle,
              const LlmSink& sink, const std::atomic<bool>& cancel, const ChildLimits& limits, size_t max_answer_bytes) {
    State state;
    bool answered = false;
    const LlmSink noting = [&](LlmEvent e) {
        if (!std::holds_alternative<LlmUsage>(e) && !std::holds_alternative<LlmError>(e)) answered = true;
        sink(std::move(e));
    };
    AnswerLimit limited(noting, max_answer_bytes);
    ChildResult r = run_child_reading(command, std::move(stdin_text), cancel, [&](std::string_view line) {
        handle(line, state, limited.sink());
        return state.done || limited.over() ? ChildRead::Complete : ChildRead::More;
    }, limits);
    remove_folder(command.cwd);
    if (limited.over() && r.end == ChildEnd::Complete) {
        sink(LlmError{std::string(tool) + ": " + answer_too_long_message(limited.limit())});
        return;
    }
    finish(r, limits, state.done, answered, tool, sink);
}

}  // namespace

Result<fs::path> assistant_run_dir(std::chrono::system_clock::time_point now) {
    Result<std::string> token = random_hex_token(12);
    if (!token) return Error{token.error()};
    const fs::path data = data_root();
    fs::path run;
    if (data.is_absolute()) {
        const fs::path base = data / "pebblenotes" / "ai";
        if (Status made = make_private_folders(base); !made) return Error{made.error()};
        remove_old_run_dirs(base, now);
        run = base / ("run-" + *token);
    } else {
        run = temp_root() / ("pebblenotes-ai-" + *token);
    }
    if (Status made = make_private_folders(run.parent_path()); !made) return Error{made.error()};
    if (::mkdir(run.c_str(), 0700) != 0) return Error{run.string() + ": " + errno_text(errno)};
    return run;
}

ChildCommand cli_command(const fs::path& executable, const fs::path& folder) {
    ChildCommand c;
    // Absolute, since the child changes into the run folder before the program is looked up.
    std::error_code ec;
    c.program = fs::absolute(executable, ec);
    if (ec) c.program = executable;
    c.cwd = folder;
    std::vector<fs::path> dirs{c.program.parent_path()};
    for (fs::path& d : cli_search_dirs()) dirs.push_back(std::move(d));
    c.env = environment_with({{"PATH", search_path_value(dirs)}, {"NO_COLOR", "1"}});
    return c;
}

std::vector<std::string> claude_arguments(const LlmRequest& request, const fs::path& system_file) {
    std::vector<std::string> args = {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                     "--tools", "", "--strict-mcp-config", "--no-session-persistence",
                                     "--system-prompt-file", system_file.string()};
    if (!request.model.empty()) args.insert(args.end(), {"--model", request.model});
    if (!request.effort.empty()) args.insert(args.end(), {"--effort", request.effort});
    return args;
}

std::vector<std::string> codex_arguments(const LlmRequest& request, const fs::path& folder) {
    std::vector<std::string> args = {"exec", "--json", "--ephemeral", "--skip-git-repo-check", "--sandbox", "read-only",
                                     "--color", "never", "-C", folder.string()};
    if (!request.model.empty()) args.insert(args.end(), {"-m", request.model});
    args.emplace_back("-");
    return args;
}

std::string codex_stdin(const LlmRequest& request) {
    static constexpr std::string_view preamble =
        "You are being used as a text-only Markdown editor inside a note-taking app.\n"
        "Do NOT run shell commands and do NOT read, create or modify any files.\n"
        "Reply with the final Markdown only.\n\n# Instructions\n\n";
    std::string out(preamble);
    out += trim_white_space(request.system);
    out += "\n\n---\n\n";
    out += trim_white_space(request.input);
    return out;
}

void run_claude_cli(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                    const ChildLimits& limits, size_t max_answer_bytes) {
    Result<fs::path> folder = assistant_run_dir();
    if (!folder) {
        sink(LlmError{folder.error()});
        return;
    }
    const fs::path system_file = *folder / "system.md";
    AtomicWriteOptions options;
    options.new_file_mode = 0600;
    options.follow_links = false;
    if (Status written = write_file_atomically_at(system_file, request.system, options); !written) {
        sink(LlmError{written.error()});
        remove_folder(*folder);
        return;
    }
    ChildCommand command = cli_command(request.cli_path, *folder);
    command.args = claude_arguments(request, system_file);
    run_tool<ClaudeLineState>(command, request.input, "Claude Code", handle_claude_event_line, sink, cancel, limits,
                              max_answer_bytes);
}

void run_codex_cli(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                   const ChildLimits& limits, size_t max_answer_bytes) {
    Result<fs::path> folder = assistant_run_dir();
    if (!folder) {
        sink(LlmError{folder.error()});
        return;
    }
    ChildCommand command = cli_command(request.cli_path, *folder);
    command.args = codex_arguments(request, *folder);
    run_tool<CodexLineState>(command, codex_stdin(request), "Codex", handle_codex_event_line, sink, cancel, limits,
                             max_answer_bytes);
}
