#pragma once
// What the interface keeps between frames that is not part of the notes or the settings:
// measured card heights, the results list's keyboard focus, the viewers' parse and layout, the
// add-tag field's text and the status bar's counts. It lives in AppState (`state.ui`), so a
// fresh state starts with none of it and two states never share it. ImGui ids are kept as
// their 32-bit values; no toolkit type appears here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/layout.hpp"
#include "state/card_stack.hpp"
#include "text/text_stats.hpp"

// The notes of each folder: the folder's workspace-relative path ("" for the workspace folder)
// to the indices of its notes in the note list, in list order. Looked up by string_view.
struct FolderKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NotesByFolder = std::unordered_map<std::string, std::vector<size_t>, FolderKeyHash, std::equal_to<>>;

// What a cache made from the note list was made for: the list's generation
// (AppState::notes_generation), and its length and storage as a second guard for code that
// replaces the whole list without counting a generation.
struct NoteListStamp {
    uint64_t generation = 0;
    size_t note_count = 0;
    const void* note_storage = nullptr;
    bool operator==(const NoteListStamp&) const = default;
};

// Characters typed while the keyboard focus is on its way to a text field the program focuses
// (the search box after Ctrl+F, a dialog's field as the dialog opens): they are held back from
// every widget and handed to the field, in the order typed, in its first frame as the active
// field (ui/widgets.hpp: focus_field_keeping_typed, hold_typed_ahead).
struct TypedAhead {
    const void* context = nullptr;  // the toolkit context whose frame count `requested_frame` is
    int requested_frame = -1;       // -1: no focus on its way
    uint32_t field = 0;             // the field's id, once the field has asked for the focus
    std::vector<uint32_t> held;     // the characters held, as the toolkit's 32-bit characters
};

struct UiState {
    // Card grid: the height each card had when it was last drawn, by the note's absolute path.
    // Cards outside the visible part are placed by it.
    std::unordered_map<std::string, float> grid_card_heights;

    // Search results list: each card's height when last drawn, by note index (0 = never drawn;
    // cleared when the note list changes length); the card that had the keyboard focus in the
    // previous frame and in this one (to scroll a card into view when it gains the focus); the
    // query the list was last drawn for (a new search starts at the top).
    std::vector<float> results_card_heights;
    uint32_t results_focused_last_frame = 0;
    uint32_t results_focused_this_frame = 0;
    std::string results_list_query;

    // A click that replaced what the window shows (opened a note, went back to the cards,
    // opened a dialog), while the rest of its double or triple click may still come: those
    // presses are not handed to what is drawn under the pointer now, unless it is the item the
    // click was on. `item` is that item's toolkit id, `frame` the toolkit frame the view changed
    // in, `x` and `y` where the click was.
    struct ReplacingClick {
        bool active = false;
        uint32_t item = 0;
        int frame = 0;
        float x = 0.0f, y = 0.0f;
    };
    ReplacingClick replacing_click;

    // The open note's viewer: its parse and layout, kept until the text changes.
    ViewerCache note_viewer;
    // Other viewers (help, answers), by window-and-name id, dropped when unused for a while.
    struct KeyedViewer {
        ViewerCache cache;
        int last_frame = 0;
    };
    std::unordered_map<uint32_t, KeyedViewer> viewers;

    // The add-tag field's text: kept when the field loses focus without Enter.
    std::string add_tag_text;

    // The sidebar's grouping of the notes by folder and the note list it was made for; made
    // again when the list has changed.
    struct NoteGroups {
        std::optional<NoteListStamp> made_for;
        NotesByFolder groups;
        // The group of each note of that list (none for a note outside every group), so that a
        // change of the list that leaves every note in its folder costs a walk, not a grouping.
        std::vector<NotesByFolder::value_type*> group_of_note;
    };
    NoteGroups sidebar_groups;

    // The heights of the sidebar's note rows (a title that wraps makes its row taller), by note
    // index, for the note list, the fonts and the width they were measured for; below 0 where
    // not measured yet. Each title's one-line width, and the height of its lines at the last wrap
    // width it was broken at, are kept by title across list changes, so a saved note measures
    // nothing again and a dragged sidebar breaks again only the titles that wrap.
    struct TitleSize {
        float one_line = 0.0f;
        float wrap = -1.0f;  // the wrap width `lines_height` is for (below 0: none yet)
        float lines_height = 0.0f;
    };
    struct SidebarRows {
        std::optional<NoteListStamp> made_for;
        uint64_t fonts = 0;  // the font atlas's change count of the measurements
        float width = 0.0f;
        std::vector<float> heights;
        std::unordered_map<std::string, TitleSize, FolderKeyHash, std::equal_to<>> titles;
    };
    SidebarRows sidebar_rows;

    // The card grid's notes in the selected folder, split into the pinned and the other notes
    // and dealt into columns, with each card's kept height and top; made again when the note
    // list, the selected folder or the number of columns changes, or the kept heights are
    // forgotten.
    struct GridCards {
        std::optional<NoteListStamp> made_for;
        std::optional<std::string> folder;
        size_t columns = 0;
        std::vector<size_t> visible;  // the notes the grid shows, in list order
        size_t pinned_count = 0;      // how many of them are pinned
        std::vector<CardStack> pinned_columns;
        std::vector<CardStack> other_columns;
    };
    GridCards grid_cards;

    // The search results list's cards (positions in AppState::results) with their kept heights
    // and tops; made again when the results (AppState::results_generation, and their length and
    // storage as a second guard), the note list or the card width change, or the kept heights
    // are forgotten.
    struct ResultCards {
        bool made = false;
        uint64_t results_generation = 0;
        size_t result_count = 0;
        const void* result_storage = nullptr;
        size_t note_count = 0;
        float card_width = 0.0f;
        CardStack stack{CardStack::Gap::After, 0.0f};
    };
    ResultCards result_cards;

    // The status bar's counts of the open note's text, counted again only around a change.
    TextStatsCounter status_counts;

    // Keys typed on their way to the search box and to the open dialog's field; which dialog
    // (its index in the Dialog variant) was open as the last frame began.
    TypedAhead search_typed_ahead;
    TypedAhead dialog_typed_ahead;
    size_t dialog_seen = 0;

    // Where the note the assistant works on when none is open (AppState::last_opened_path) was
    // found in the note list, so that the open panel does not look through every note each
    // frame: for that path and that list (none: not listed). Kept by the read-only query
    // assist_target_note, hence mutable.
    struct AssistTarget {
        std::optional<NoteListStamp> made_for;
        std::filesystem::path path;
        std::optional<size_t> index;
    };
    mutable AssistTarget assist_target;

    // A long plain text (the assistant's raw answer, its thinking text) laid out in rows: where
    // each row starts, for the text (`AppState::assist_text_resets`), face, size and width it
    // was laid out for, up to the byte `laid`. Brought up to date in bounded steps as the text
    // grows, so that a frame only draws the rows in view.
    struct TextRows {
        uint64_t resets = 0;
        const void* font = nullptr;
        float size = 0, width = 0;
        size_t laid = 0;
        std::vector<size_t> starts;
        std::vector<bool> rtl;  // per row: its paragraph reads right to left
    };
    TextRows assist_raw_rows, assist_thinking_rows;
};
