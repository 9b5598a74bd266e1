#pragma once
// One `apply` per action, grouped by family, one source file per family. `handle_action`
// (dispatch.cpp) visits the action variant and calls the matching overload, so a new action
// without an `apply` does not compile.
#include "state/state.hpp"

// Note actions: opening, saving, creating, renaming, moving, colour, pin, tags, formatting
// and reloading the workspace. (actions_notes.cpp)
void apply(AppState& state, act::OpenNote& a);
void apply(AppState& state, act::OpenNotePath& a);
void apply(AppState& state, act::Save& a);
void apply(AppState& state, act::NewNote& a);
void apply(AppState& state, act::CreateNote& a);
void apply(AppState& state, act::PromptNewFolder& a);
void apply(AppState& state, act::PromptDeleteNote& a);
void apply(AppState& state, act::RenameNote& a);
void apply(AppState& state, act::MoveNote& a);
void apply(AppState& state, act::SetNoteColor& a);
void apply(AppState& state, act::TogglePin& a);
void apply(AppState& state, act::SetTags& a);
void apply(AppState& state, act::Format& a);
void apply(AppState& state, act::Reload& a);

// View actions: the selected folder, screen and pane, the search query, the clipboard and the
// file manager. (actions_view.cpp)
void apply(AppState& state, act::SelectFolder& a);
void apply(AppState& state, act::SetViewMode& a);
void apply(AppState& state, act::SetScreen& a);
void apply(AppState& state, act::CopyToClipboard& a);
void apply(AppState& state, act::FocusSearch& a);
void apply(AppState& state, act::SetQuery& a);
void apply(AppState& state, act::BackToResults& a);
void apply(AppState& state, act::OpenInFileManager& a);

// Settings actions: theme, font pairing, language, provider and the settings window. (actions_settings.cpp)
void apply(AppState& state, act::SetTheme& a);
void apply(AppState& state, act::SetFontPairing& a);
void apply(AppState& state, act::SetLanguage& a);
void apply(AppState& state, act::OpenDialog& a);
void apply(AppState& state, act::SetProvider& a);

// Print and export actions. (actions_print.cpp)
void apply(AppState& state, act::PrintNote& a);
void apply(AppState& state, act::OpenExport& a);
void apply(AppState& state, act::OpenPrinterSettings& a);

// Assistant actions. (actions_assistant.cpp)
void apply(AppState& state, act::RunAssistAction& a);
void apply(AppState& state, act::SummarizeSearchResults& a);
void apply(AppState& state, act::CancelAssist& a);
void apply(AppState& state, act::TestConnection& a);
void apply(AppState& state, act::ApplyAssistResult& a);
void apply(AppState& state, act::ClearAssist& a);
void apply(AppState& state, act::SelectAssistAction& a);
void apply(AppState& state, act::SetAssistInstruction& a);
void apply(AppState& state, act::SetAssistPanelOpen& a);
