#include "ui/text_field.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "text/grapheme.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"
#include "ui/widgets.hpp"

namespace {

// ---- The std::string behind the field ----

struct FieldData {
    std::string* text = nullptr;
    ImGuiInputTextCallback char_filter = nullptr;
};

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldData*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        field->text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = field->text->data();
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter && field->char_filter) {
        data->UserData = nullptr;  // the filter looks at the character alone
        const int refused = field->char_filter(data);
        data->UserData = field;
        return refused;
    }
    return 0;
}

// ---- Keys by user-perceived character ----

// The keys of which ImGui's field handles one per frame, in the order it looks at them: the
// first one down (or repeating) in a frame is the one it acts on.
constexpr std::array<ImGuiKey, 10> EDIT_KEYS = {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,
                                               ImGuiKey_DownArrow, ImGuiKey_PageUp,     ImGuiKey_PageDown,
                                               ImGuiKey_Home,      ImGuiKey_End,        ImGuiKey_Delete,
                                               ImGuiKey_Backspace};

bool multiline_only(ImGuiKey key) {
    return key == ImGuiKey_UpArrow || key == ImGuiKey_DownArrow || key == ImGuiKey_PageUp || key == ImGuiKey_PageDown;
}

bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, true);
}

// The key the field acts on in this frame, or ImGuiKey_COUNT.
ImGuiKey field_edit_key(bool multiline) {
    for (ImGuiKey key : EDIT_KEYS)
        if ((multiline || !multiline_only(key)) && key_pressed(key)) return key;
    return ImGuiKey_COUNT;
}

// The field's text as code points (ImGui keeps it so while the field is active).
std::u32string field_chars(const ImGuiInputTextState& field) {
    std::u32string chars(static_cast<size_t>(std::max(0, field.CurLenW)), U'\0');
    for (int i = 0; i < field.CurLenW; ++i) chars[static_cast<size_t>(i)] = static_cast<char32_t>(field.TextW[i]);
    return chars;
}

// Keys kept from the field while it is drawn: ImGui reads a key as pressed from how long it has
// been down, so each of them reads as up until it is given back.
class HiddenKeys {
public:
    void hide(ImGuiKey key) {
        const int index = ImGui::GetKeyIndex(key);
        ImGuiIO& io = ImGui::GetIO();
        if (index < 0 || index >= IM_ARRAYSIZE(io.KeysDownDuration) || count_ == held_.size()) return;
        held_[count_++] = {index, io.KeysDownDuration[index]};
        io.KeysDownDuration[index] = -1.0f;
    }
    ~HiddenKeys() {
        ImGuiIO& io = ImGui::GetIO();
        for (size_t i = count_; i-- > 0;) io.KeysDownDuration[held_[i].index] = held_[i].duration;
    }

private:
    struct Held {
        int index = 0;
        float duration = 0;
    };
    std::array<Held, EDIT_KEYS.size()> held_{};
    size_t count_ = 0;
};

// Before the field: Left and Right (not by word) move by whole characters here, and keep every
// edit key from the field (it acts on one per frame); before Backspace and Delete the character
// beside the caret is selected, for the field's deletion to take whole. Only where the field
// itself would act on the key in this frame.
void keys_by_character(ImGuiID id, ImGuiInputTextFlags flags, HiddenKeys& hidden) {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    ImGuiInputTextState& field = g.InputTextState;
    if (g.ActiveId != id || field.ID != id || g.ActiveIdIsJustActivated || io.MouseClicked[0]) return;
    const ImGuiKey key = field_edit_key((flags & ImGuiInputTextFlags_Multiline) != 0);
    if (key == ImGuiKey_COUNT) return;
    const bool osx = io.ConfigMacOSXBehaviors;
    const bool by_word = osx ? io.KeyAlt : io.KeyCtrl;
    const bool super_key = osx && io.KeySuper;
    const bool read_only = (flags & ImGuiInputTextFlags_ReadOnly) != 0;
    // Characters typed in this frame go in before the keys, over any selection.
    const bool typing = io.InputQueueCharacters.Size > 0 && !(io.KeyCtrl && !io.KeyAlt) && !(super_key);
    ImStb::STB_TexteditState& st = field.Stb;
    const bool selection = st.select_start != st.select_end;
    const std::u32string chars = field_chars(field);
    GraphemeBreaks clusters(chars);
    auto before = [&](int p) { return static_cast<int>(clusters.before(static_cast<size_t>(std::max(0, p)))); };
    auto after = [&](int p) { return static_cast<int>(clusters.after(static_cast<size_t>(std::max(0, p)))); };
    switch (key) {
        case ImGuiKey_LeftArrow:
        case ImGuiKey_RightArrow: {
            if (by_word || super_key) return;
            const bool left = key == ImGuiKey_LeftArrow;
            if (io.KeyShift) {
                if (!selection) st.select_start = st.select_end = st.cursor;
                st.select_end = left ? before(st.select_end) : after(st.select_end);
                st.cursor = st.select_end;
            } else if (selection) {
                st.cursor = left ? std::min(st.select_start, st.select_end) : std::max(st.select_start, st.select_end);
                st.select_start = st.select_end = st.cursor;
            } else {
                st.cursor = left ? before(st.cursor) : after(st.cursor);
            }
            st.has_preferred_x = 0;
            field.CursorFollow = true;
            field.CursorAnimReset();
            for (ImGuiKey k : EDIT_KEYS) hidden.hide(k);
            return;
        }
        case ImGuiKey_Delete:
            if (read_only || selection || typing || io.KeyShift) return;
            st.select_start = st.cursor;
            st.select_end = after(st.cursor);
            return;
        case ImGuiKey_Backspace:
            if (read_only || selection || typing || by_word || super_key) return;
            st.select_start = before(st.cursor);
            st.select_end = st.cursor;
            return;
        default: return;
    }
}

// Where the field's caret and selection were before it was drawn (`known` false: the edit state
// was another field's, or none).
struct CaretPlace {
    bool known = false;
    int cursor = 0, select_start = 0, select_end = 0, length = 0;
    bool operator==(const CaretPlace&) const = default;
};

CaretPlace caret_place(ImGuiID id) {
    const ImGuiInputTextState& field = GImGui->InputTextState;
    if (field.ID != id) return {};
    return {true, field.Stb.cursor, field.Stb.select_start, field.Stb.select_end, field.CurLenW};
}

// After the field: a caret or selection end that the field left inside a character (a click, a
// drag, a word jump, a line up or down) goes to the character's edge: the way the caret moved,
// the nearer edge for a click; a selection grows to whole characters.
void keep_to_characters(ImGuiID id, const CaretPlace& before_field) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& field = g.InputTextState;
    if (g.ActiveId != id || field.ID != id) return;
    if (caret_place(id) == before_field) return;
    const std::u32string chars = field_chars(field);
    GraphemeBreaks clusters(chars);
    ImStb::STB_TexteditState& st = field.Stb;
    auto on = [&](int p) { return clusters.is_boundary(static_cast<size_t>(std::max(0, p))); };
    if (on(st.cursor) && on(st.select_start) && on(st.select_end)) return;
    const bool pointer = g.IO.MouseClicked[0] || g.IO.MouseDown[0];
    auto cursor_edge = [&](int p) {
        const size_t at = static_cast<size_t>(std::max(0, p));
        if (pointer || !before_field.known || p == before_field.cursor) return static_cast<int>(clusters.nearest(at));
        const size_t edge = p < before_field.cursor ? clusters.floor(at) : clusters.ceil(at);
        return static_cast<int>(edge);
    };
    const bool selection = st.select_start != st.select_end;
    const int cursor = st.cursor;
    st.cursor = cursor_edge(cursor);
    if (!selection) {
        if (st.select_start == cursor) st.select_start = st.select_end = st.cursor;
        return;
    }
    for (int* end : {&st.select_start, &st.select_end}) {
        if (*end == cursor) *end = st.cursor;
        else if (*end < cursor) *end = static_cast<int>(clusters.floor(static_cast<size_t>(std::max(0, *end))));
        else *end = static_cast<int>(clusters.ceil(static_cast<size_t>(*end)));
    }
}

}  // namespace

bool text_field(const char* id, std::string& text, const TextFieldOptions& options) {
    const bool committed = ime_text_field_take_commit(id, text);
    const ImGuiID gid = ImGui::GetID(id);
    ImGuiInputTextFlags flags = options.flags | ImGuiInputTextFlags_CallbackResize;
    if (options.char_filter) flags |= ImGuiInputTextFlags_CallbackCharFilter;
    FieldData data{&text, options.char_filter};
    bool result = false;
    {
        // The field draws and measures the text as it stands, unshaped.
        const GlyphSlotsHidden plain_text(ImGui::GetFont());
        {
            HiddenKeys hidden;
            keys_by_character(gid, flags, hidden);
            const CaretPlace before_field = caret_place(gid);
            result = ImGui::InputTextEx(id, nullptr, text.data(), static_cast<int>(text.capacity()) + 1, options.size,
                                        flags, field_callback, &data);
            keep_to_characters(gid, before_field);
        }
        ime_text_field_drawn();
    }
    item_state_outline();
    // A composition taken in is an edit, never an Enter.
    return result || (committed && (options.flags & ImGuiInputTextFlags_EnterReturnsTrue) == 0);
}
