/*
 * Asks the user for a file name to save to through an outside dialog program.
 * find_save_dialog_tool prefers zenity, then kdialog, from PATH. save_dialog_command builds the
 * argument vector, run_save_dialog runs it with run_command, and save_dialog_answer turns the exit
 * code and output into an absolute path. start_save_dialog_thread does all this on a detached
 * thread, sends the answer through the channel, then asks for a repaint.
 */
#include "platform/save_dialog.hpp"

#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "text/ascii.hpp"

SaveDialogTool find_save_dialog_tool() {
    if (!find_on_path("zenity").empty()) return SaveDialogTool::Zenity;
    if (!find_on_path("kdialog").empty()) return SaveDialogTool::Kdialog;
    return SaveDialogTool::None;
}

std::vector<std::string> save_dialog_command(SaveDialogTool tool, const SaveDialogRequest& request) {
    std::string upper = request.extension;
    // Extension "pdf" gives the zenity filter "PDF (*.pdf) | *.pdf" and the kdialog filter "PDF
    // (*.pdf)".
    for (char& c : upper) c = ascii_upper(c);
    const std::string pattern = "*." + request.extension;
    const std::string path = request.initial_path.string();
    switch (tool) {
    case SaveDialogTool::Zenity:
        return {"zenity",
                "--file-selection",
                "--save",
                "--confirm-overwrite",
                "--title=" + request.title,
                "--filename=" + path,
                "--file-filter=" + upper + " (" + pattern + ") | " + pattern};
    case SaveDialogTool::Kdialog:
        return {"kdialog", "--title", request.title, "--getsavefilename", path, upper + " (" + pattern + ")"};
    case SaveDialogTool::None:
        break;
    }
    // None gives an empty vector, which run_save_dialog takes as no answer.
    return {};
}

std::optional<std::filesystem::path> save_dialog_answer(int exit_code, std::string_view output) {
    // A cancelled dialog exits non-zero and gives no path.
    if (exit_code != 0) return std::nullopt;
    // The path is the first line; only its line end is removed, so a name may keep its spaces.
    std::string_view line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::filesystem::path chosen{std::string(line)};
    // An empty or relative answer gives no path.
    if (line.empty() || !chosen.is_absolute()) return std::nullopt;
    return chosen;
}

std::optional<std::filesystem::path> run_save_dialog(SaveDialogTool tool, const SaveDialogRequest& request) {
    std::vector<std::string> argv = save_dialog_command(tool, request);
    if (argv.empty()) return std::nullopt;
    // The user may take as long as they like; the dialog is closed only by them.
    auto shown = run_command(argv);
    // A dialog that fails to start also gives no path, just as a cancel does.
    if (!shown) return std::nullopt;
    return save_dialog_answer(shown->exit_code, shown->out);
}

Status start_save_dialog_thread(SaveDialogTool tool, SaveDialogRequest request, Channel<SaveDialogAnswer>::Sender answer,
                                std::function<void()> request_repaint) {
    try {
        // The request and sender are moved into the thread, so they outlive this call.
        std::thread([tool, request = std::move(request), answer = std::move(answer),
                     request_repaint = std::move(request_repaint)]() mutable {
            set_thread_name("pn-save-dialog");
            answer.send(run_save_dialog(tool, request));
            // The repaint comes after the send, so the answer is already there when the window
            // repaints.
            if (request_repaint) request_repaint();
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return {};
}
