/*
 * Draws the bodies of the rename, new-folder, delete, move, Help and About dialogs from the shared
 * dialog pieces: labels, then a text field or list, then a button pair at the bottom. Every body
 * expects to run between begin_dialog_window and end_dialog_window. Result flags are passed by
 * reference and are only ever set to true here, never cleared, so the caller resets them each
 * frame and acts on any that turned true. The move list, Help and About put their long content in
 * scroll areas of bounded height.
 */
#include "ui/dialog_bodies.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "i18n/documents.hpp"
#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "ui/markdown_view.hpp"
#include "text/utf8.hpp"
#include "ui/dialog.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// The two buttons at the bottom of a dialog, from the left; each sets its flag when clicked.
void button_pair(const Palette& palette, const char* ok_id, DisplayView ok_text, DialogButtonKind ok_kind,
                 bool& ok, const char* cancel_id, bool& cancel) {
    // Each flag is set only in the frame its button is clicked; the Cancel label is the same for
    // every dialog that uses this pair.
    if (dialog_button(ok_id, ok_text, palette, ok_kind).clicked) ok = true;
    ImGui::SameLine();
    if (dialog_button(cancel_id, tr("キャンセル", "Cancel"), palette).clicked) cancel = true;
}

}  // namespace

void rename_dialog(const Palette& palette, std::string& title, bool& submit, bool& cancel) {
    dialog_min_width(380);
    script_aware_label_str(palette.colors[PAL_MUTED_TEXT],
                           tr("ファイル名とフロントマターの title を同時に変更します。",
                              "Changes both the file name and the front-matter title."));
    dialog_space(6);
    // Enter in the field and a click on Rename both set `submit`, so the caller handles them the
    // same way. The field is 360 wide inside the 380 minimum.
    if (dialog_text_field(RENAME_FIELD_ID, tr("新しいタイトル", "New title"), title, 360)) submit = true;
    dialog_space(10);
    button_pair(palette, RENAME_SUBMIT_ID, tr("変更する", "Rename"), DialogButtonKind::Plain, submit,
                RENAME_CANCEL_ID, cancel);
}

void new_folder_dialog(const Palette& palette, const std::filesystem::path& parent, std::string& name, bool& create,
                       bool& cancel) {
    dialog_min_width(380);
    // The path stays one left-to-right piece: otherwise, in a right-to-left line, its leading "/"
    // takes the line's direction and moves to the path's other end.
    const std::string where = isolated_path(decode_utf8_lossy(parent.string()).text);
    script_aware_label(palette, tr_fmt("作成先: {path}", "Location: {path}", {{"path", where}}));
    dialog_space(6);
    if (dialog_text_field(NEW_FOLDER_FIELD_ID, tr("フォルダ名", "Folder name"), name, 360)) create = true;
    dialog_space(10);
    button_pair(palette, NEW_FOLDER_CREATE_ID, tr("作成", "Create"), DialogButtonKind::Plain, create,
                NEW_FOLDER_CANCEL_ID, cancel);
}

void delete_note_dialog(const Palette& palette, const std::string& title, const std::filesystem::path& path,
                        Color muted, Color danger, bool& confirm, bool& cancel) {
    dialog_min_width(400);
    // The note's title and path as its header shows them: shaped, the path one left-to-right piece.
    shaped_text_label(LabelOptions{13.5f, palette.colors[PAL_TEXT], false, true, true}, title);
    sized_text_label(LabelOptions{11.0f, muted, false, true, false}, shaped_path(decode_utf8_lossy(path.string()).text));
    dialog_space(8);
    lang_label(tr("ワークスペース内の .trash フォルダへ移動します。完全には削除されないので、あとから手動で戻せます。",
                  "The note is moved to the .trash folder in your workspace. It isn't permanently deleted, so you "
                  "can restore it by hand."),
               12.0f, palette.colors[PAL_TEXT]);
    dialog_space(12);
    // A copy of the palette with only the danger colour replaced, so the Delete button is drawn in
    // `danger` while Cancel keeps the caller's palette.
    Palette danger_palette = palette;
    danger_palette.colors[PAL_DANGER] = danger;
    if (dialog_button(DELETE_CONFIRM_ID, tr("削除する", "Delete"), danger_palette, DialogButtonKind::Danger).clicked)
        confirm = true;
    ImGui::SameLine();
    if (dialog_button(DELETE_CANCEL_ID, tr("キャンセル", "Cancel"), palette).clicked) cancel = true;
}

void move_target_list(const Palette& palette, const std::vector<std::string>& folders, std::string& selection) {
    for (const std::string& path : folders) {
        // Selection is an exact string match, so if `folders` holds the same path twice, both rows
        // draw as selected.
        const bool selected = path == selection;
        FramedButtonStyle style = choice_pill_style(palette, selected);
        style.text_size = 14.0f;
        style.rounding = 6.0f;
        // Unselected rows get a transparent fill; the selected row keeps the pill fill from
        // choice_pill_style.
        if (!selected) style.fill = Color{0, 0, 0, 0};  // no frame until hovered
        // Each row's id is the prefix followed by its path, so the root row's id is the bare
        // prefix "pn-move-target:".
        const std::string id = std::string(MOVE_TARGET_ID_PREFIX) + path;
        // Folder names shaped and ordered as the sidebar shows them.
        const DisplayText label = path.empty() ? DisplayText(tr("（ワークスペース直下）", "(Workspace root)")) : shaped_path(path);
        const WidgetResponse r = framed_button(id.c_str(), label, style);
        test_registry_record(id, r.min, r.max);
        if (r.clicked) selection = path;
    }
}

void move_dialog(const Palette& palette, const std::vector<std::string>& folders, std::string& selection, bool& move,
                 bool& cancel) {
    dialog_min_width(400);
    script_aware_label_str(palette.colors[PAL_MUTED_TEXT],
                           tr("移動先のフォルダを選んでください。", "Choose a destination folder."));
    dialog_space(6);
    // The list is drawn only when the scroll area is visible, but end_dialog_scroll_area is called
    // either way.
    if (begin_dialog_scroll_area("pn-move-targets", 280)) move_target_list(palette, folders, selection);
    end_dialog_scroll_area();
    dialog_space(10);
    button_pair(palette, MOVE_SUBMIT_ID, tr("移動する", "Move"), DialogButtonKind::Plain, move, MOVE_CANCEL_ID,
                cancel);
}

// Depth first, each child before its own children: a child "a" that has a child "a/b", followed by
// a sibling "c", gives "a", "a/b", "c". The node passed in is not added itself.
void collect_folder_paths(const FolderNode& node, std::vector<std::string>& out) {
    for (const FolderNode& child : node.children) {
        out.push_back(child.rel_path);
        collect_folder_paths(child, out);
    }
}

std::vector<std::string> move_folder_list(const FolderNode& tree) {
    // The empty string comes first, so the workspace root is always the list's first row.
    std::vector<std::string> out{std::string()};
    collect_folder_paths(tree, out);
    return out;
}

void help_body(UiState& ui, float font_size, const Palette& palette) {
    // The help marks no search words.
    viewer_draw_note(ui, "pn-help-document", help_document(), palette, font_size, font_size - 1.0f, ignore_task_toggle);
}

void help_scroll_area(UiState& ui, float font_size, const Palette& palette) {
    dialog_min_width(540);
    if (begin_dialog_scroll_area("pn-help-scroll", 460)) help_body(ui, font_size, palette);
    end_dialog_scroll_area();
}

void document_text_view(std::string_view document, Color color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A window whose items are skipped this frame gets nothing, not even the reserved space.
    if (window->SkipItems) return;
    const DisplayText shown = DisplayText::plain(document);
    const std::string_view text = shown.view();
    // Marks the text's code points for the font atlas, which bakes them on a later rebuild; until
    // then missing glyphs draw with the fallback.
    font_atlas().want_text(text);
    const float size = 11.0f;
    ImFont* font = font_atlas().font_for(FontFamily::Monospace, size).font;
    // If no monospace face has been baked, the current font is used instead.
    if (!font) font = ImGui::GetFont();
    // Wrapping is never narrower than 100: with 40 points available, lines still wrap at 100.
    const float wrap = std::max(100.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const ImVec2 pos = window->DC.CursorPos;
    // The measured size is reserved before ItemAdd, so a clipped text still gives the scroll area
    // its full height.
    ImGui::ItemSize(s);
    if (!ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + s.x, pos.y + s.y)), 0)) return;
    window->DrawList->AddText(font, size, pos, to_imu32(color), text.data(), text.data() + text.size(), wrap);
}

void about_body(const Palette& palette, uint64_t logo_texture) {
    // A zero texture id draws a blank 56 × 56 box instead, so the text beside it stays in the same
    // place.
    if (logo_texture != 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(logo_texture)), ImVec2(56, 56));
    else
        ImGui::Dummy(ImVec2(56, 56));
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    plain_label(DisplayText::plain(PROGRAM_NAME), 20.0f, palette.colors[PAL_TEXT], true);
    plain_label(tr("バージョン", "Version") + " " + DisplayText::plain(PROGRAM_VERSION), 12.0f,
                palette.colors[PAL_MUTED_TEXT]);
    plain_label("© Pebblenotes contributors", 11.0f, palette.colors[PAL_MUTED_TEXT]);
    ImGui::EndGroup();
}

void about_dialog(const Palette& palette, uint64_t logo_texture) {
    dialog_min_width(600);
    about_body(palette, logo_texture);
    dialog_space(8);
    // The notices in a frame: margin 8, radius 6, the code background.
    FillBehind fill;
    fill.begin();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = std::max(600.0f, ImGui::GetContentRegionAvail().x);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8));
    ImGui::BeginGroup();
    // The inner width leaves the 8-point margin on both sides: a 600-wide frame gives a 584-wide
    // area.
    if (begin_dialog_scroll_area("pn-about-notices", 380, width - 16))
        document_text_view(LICENSE_NOTICES, palette.colors[PAL_TEXT]);
    end_dialog_scroll_area();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    // The frame's bottom edge is 8 points below the end of the notices.
    const ImVec2 bottom(top.x + width, inner_max.y + 8);
    fill.end(top, bottom, palette.colors[PAL_CODE_BACKGROUND], 6.0f);
    // The cursor moves to the frame's bottom, and a zero-height item as wide as the frame makes
    // the window count the frame's width and continue the layout below it.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
    ImGui::Dummy(ImVec2(width, 0));
}
