#pragma once
// The commands that widgets, dialogs and shortcuts queue during a frame; handle_action applies
// them in order after the frame is drawn.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor/assist.hpp"
#include "llm/types.hpp"
#include "print/types.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"

// Which part of the window the central area shows.
enum class Screen : uint8_t { CardList = 0, Note = 1 };

// How OpenNotePath opens a note.
enum class OpenAs : uint8_t { Keep = 0, Editor = 1, Viewer = 2 };

namespace act {
struct OpenNote { size_t index = 0; };
struct OpenNotePath { std::filesystem::path path; OpenAs view = OpenAs::Keep; };
struct Save {};
struct NewNote { std::filesystem::path folder; };
struct CreateNote { std::filesystem::path folder; std::string title; std::string body; };
struct PromptNewFolder { std::filesystem::path parent; };
struct PromptDeleteNote { std::filesystem::path path; };
// `note`: the note to rename or move (the dialog's subject); empty for the open note.
struct RenameNote { std::string name; std::filesystem::path note; };
struct MoveNote { std::filesystem::path folder; std::filesystem::path note; };
struct SelectFolder { std::optional<std::string> folder; };
struct SetViewMode { ViewMode mode = ViewMode::Split; };
struct SetScreen { Screen screen = Screen::CardList; };
struct SetNoteColor { NoteColor color = NoteColor::Default; };
struct TogglePin {};
struct SetTags { std::vector<std::string> tags; };
struct Format { EditorAction action; };
struct Reload {};
struct SetTheme { Theme theme = Theme::KeepLight; };
struct SetFontPairing { FontPairing pairing = FontPairing::Auto; };
struct SetLanguage { std::optional<uint8_t> language; };
struct OpenDialog {};
struct RunAssistAction { std::string id; };
struct SummarizeSearchResults {};
struct CancelAssist {};
struct TestConnection {};
struct SetProvider { Provider provider = Provider::AnthropicApi; };
struct ApplyAssistResult { ApplyMode mode = ApplyMode::Replace; };
struct ClearAssist {};
struct CopyToClipboard { std::string text; };
struct FocusSearch {};
struct SetQuery { std::string query; };
struct BackToResults {};
struct OpenInFileManager {};
// The note to print: the open one when the path is empty.
struct PrintNote { std::filesystem::path note; };
struct OpenPrinterSettings { PrinterAction action = PrinterAction::WindowsPrinterSettings; };
struct OpenExport {};
// The assistant panel: an action row chosen (it becomes the selection and its recommended way
// of applying), the instruction typed, the panel closed or opened (written to the settings).
struct SelectAssistAction { std::string id; };
struct SetAssistInstruction { std::string text; };
struct SetAssistPanelOpen { bool open = true; };
}  // namespace act

// The variants, in their fixed order.
using AppAction = std::variant<
    act::OpenNote, act::OpenNotePath, act::Save, act::NewNote, act::CreateNote, act::PromptNewFolder,
    act::PromptDeleteNote, act::RenameNote, act::MoveNote, act::SelectFolder, act::SetViewMode, act::SetScreen,
    act::SetNoteColor, act::TogglePin, act::SetTags, act::Format, act::Reload, act::SetTheme, act::SetFontPairing,
    act::SetLanguage, act::OpenDialog, act::RunAssistAction, act::SummarizeSearchResults, act::CancelAssist,
    act::TestConnection, act::SetProvider, act::ApplyAssistResult, act::ClearAssist, act::CopyToClipboard,
    act::FocusSearch, act::SetQuery, act::BackToResults, act::OpenInFileManager, act::PrintNote,
    act::OpenPrinterSettings, act::OpenExport, act::SelectAssistAction, act::SetAssistInstruction,
    act::SetAssistPanelOpen>;
static_assert(std::variant_size_v<AppAction> == 39);
