#pragma once
// The one way the program draws an ImGui text field (the search box, the settings' fields, the
// dialogs' fields, the add-tag field, the assistant's instruction): every field goes through
// `text_field`, which gives it what ImGui's own field lacks.
//
// - It edits a std::string in place (the string grows as typed).
// - The caret and deletion keep to user-perceived characters (extended grapheme clusters): ImGui
//   1.86 moves and deletes by code point, so an emoji with a skin tone or a ZWJ family would be
//   split by Left, Right, Backspace, Delete or a click. Left and Right (without Ctrl) are done
//   here by whole characters and kept from the field; before Backspace and Delete the
//   character beside the caret is selected, so the field's own deletion (with its undo step)
//   takes it whole; after the field, a caret or selection end that a click, a drag, a word jump
//   or a line move left inside a character goes to its edge.
// - An input method's composition: taken in when the field lost the focus with one open, drawn
//   at the caret while the field has the focus (ime.hpp).
// - The theme's outline of the field's state.
//
// Nothing else calls ImGui::InputText and its kinds (tests/arch/include_direction.py checks it).
#include <imgui.h>

#include <string>

struct TextFieldOptions {
    ImGuiInputTextFlags flags = 0;
    // The field's size: 0 takes ImGui's default (the next item width, one line high); a
    // multi-line field (ImGuiInputTextFlags_Multiline) takes it whole.
    ImVec2 size{0.0f, 0.0f};
    // A filter of typed and pasted characters (ImGuiInputTextFlags_CallbackCharFilter's
    // callback): returns 1 to refuse the character.
    ImGuiInputTextCallback char_filter = nullptr;
};

// Draws the field `id` editing `text`; returns what ImGui's field returns (true on Enter with
// ImGuiInputTextFlags_EnterReturnsTrue, else when the text was edited), or true when a
// composition was taken in (without ImGuiInputTextFlags_EnterReturnsTrue).
bool text_field(const char* id, std::string& text, const TextFieldOptions& options = {});
