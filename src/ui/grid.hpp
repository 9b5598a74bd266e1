#pragma once
// The card grid: the notes of the selected folder as coloured cards in columns, pinned notes
// in a section of their own, under a header row with the folder's name, its note count and a
// new-note button. Each card shows the title, a preview, up to six tag chips and the date; a
// click opens the note and the context menu opens, recolours, pins, copies or deletes it.
//
// The frame shell calls, inside the card-list frame:
//   card_list_header(state);                 // the header row, 32 high, at the cursor
//   ImGui::Dummy(ImVec2(0, 8));
//   if (!grid_visible_notes(state).empty()) { ImGui::BeginChild("pn-card-scroll", ImVec2(0, 0));
//                                            grid_sections(state); ImGui::EndChild(); }
//   else empty_state(...);
//
// With many notes only the cards near the scroll area's visible part are drawn; the others
// take the height measured when they were last drawn (an estimate before that). The visible
// notes, their sections and columns and the cards' heights and tops are kept in
// `state.ui.grid_cards` between frames, so a frame's work follows the cards in sight, not the
// number of notes; they are made again when the note list (its generation), the selected
// folder or the number of columns changes.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/palette.hpp"
#include "state/card_stack.hpp"
#include "text/display_text.hpp"

struct AppState;

// The header row: the folder's path (or "All notes"), "{count} notes" and the "+" button
// that queues a new note in the selected folder. Draws a row of the available width.
void card_list_header(AppState& state);
// The header's two texts for the state: title and count text.
struct CardListHeaderTexts {
    DisplayText title;
    DisplayText count;
};
CardListHeaderTexts card_list_header_texts(AppState& state);

// The notes of the selected folder (all notes when none is), as indices into state.notes in
// list order; kept between frames.
const std::vector<size_t>& grid_visible_notes(AppState& state);
// The sections of the grid for the visible notes, laid out in columns over the available width.
void grid_sections(AppState& state);
// One section caption: 11 points in `color`, then 6 points of space.
void grid_section_header(Color color, DisplayView caption);
// A section's columns of `card_width`, side by side.
void grid_columns(AppState& state, std::vector<CardStack>& columns, float card_width);

// One card of `card_width` at the cursor; returns its height (0 for an index outside the
// note list, which draws nothing). Leaves the cursor below the card.
float note_card(AppState& state, size_t index, float card_width);

// What the last grid_sections drew (for tests and benchmarks).
struct GridFrameStats {
    size_t cards_drawn = 0;    // cards actually drawn
    size_t cards_skipped = 0;  // cards outside the visible part, placed by their kept height
};
GridFrameStats grid_last_frame_stats();
// Forgets the kept card heights.
void grid_forget_card_heights(AppState& state);
