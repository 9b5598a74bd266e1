#pragma once
// The desktop's "Save as" dialog, run as a separate program (zenity, else kdialog) on a thread of
// its own so that the window keeps drawing while the user chooses.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.hpp"
#include "text/result.hpp"

enum class SaveDialogTool { None, Zenity, Kdialog };

// The first save-dialog program found on PATH: zenity, else kdialog, else None.
SaveDialogTool find_save_dialog_tool();

struct SaveDialogRequest {
    std::string title;                   // the dialog's title
    std::filesystem::path initial_path;  // the file the dialog proposes
    std::string extension;               // without a dot: "html" or "pdf"
};

// The command line that shows the dialog: zenity asks before an existing file is chosen and
// offers a single filter for the extension ("PDF (*.pdf)"); kdialog likewise.
std::vector<std::string> save_dialog_command(SaveDialogTool tool, const SaveDialogRequest& request);

// The path a dialog program printed: its output up to the line end, when it exited with 0 and
// the path is absolute; nothing otherwise (cancelled, failed, or a relative answer).
std::optional<std::filesystem::path> save_dialog_answer(int exit_code, std::string_view output);

// Shows the dialog and waits for the user: the chosen absolute path, or nothing.
std::optional<std::filesystem::path> run_save_dialog(SaveDialogTool tool, const SaveDialogRequest& request);

// Runs run_save_dialog on a detached thread named "pn-save-dialog" that sends exactly one answer
// and then asks for a repaint. Fails only when no thread can be started.
using SaveDialogAnswer = std::optional<std::filesystem::path>;
Status start_save_dialog_thread(SaveDialogTool tool, SaveDialogRequest request, Channel<SaveDialogAnswer>::Sender answer,
                                std::function<void()> request_repaint);
