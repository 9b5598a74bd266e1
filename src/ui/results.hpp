#pragma once
// The search results page: shown in the central area while the search box holds a query that is
// not blank and no note has been opened from the results since (AppState::results_dismissed).
//
// The page shows what was searched and how many notes matched, a one-line reminder of the query
// syntax, and one card per hit in result order: title, path, match counts, the excerpt with the
// hits marked, the date, up to five tag chips and the "Viewer" / "Edit" buttons. A click on a
// card (or Enter / Space while it has the keyboard focus) opens the note in the view mode in use;
// a tag chip searches for that tag. Everything is queued as AppAction values; the only state the
// page changes itself is the one-shot AppState::focus_first_result flag.
//
// The frame shell calls, inside the central area's frame (margins 18, 18, 14, 14):
//   if (results_page_shown(state)) search_results_page(state);
// which lays out, top to bottom: the header row, 6 points, the summarize button (only with at
// least one hit) and 4 points, the syntax row, 6 points, then the result cards in a scroll area
// that fills the rest of the frame, or the empty-state block when nothing matched.
//
// With many hits only the cards near the scroll area's visible part are drawn; the others take
// the height they had when last drawn (an estimate before that), so a frame with 10,000 hits
// costs about as much as one with a screenful.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/actions.hpp"
#include "fonts/palette.hpp"
#include "search/matcher.hpp"
#include "storage/notes.hpp"
#include "ui/widgets.hpp"

struct AppState;

// ---- Pure parts ----

// True when the central area shows the results page: the query is not blank and no note was
// opened from the results since the last search or "back to results".
bool results_page_shown(const AppState& state);

// `text` without the white space (Unicode White_Space) at both ends.
std::string_view trim_query(std::string_view text);

// "Results for “{query}”" with the query trimmed, in the interface language.
DisplayText results_title_text(std::string_view query);
// "{hits} of {total} notes" in the interface language.
DisplayText results_count_text(size_t hits, size_t total);

// One entry of the syntax reminder: the example as shown and its description.
struct SearchHelpItem {
    DisplayView example;
    DisplayView description;
};
// The eight entries in their order, in the interface language.
std::vector<SearchHelpItem> search_help_items();

// The hit ranges moved onto character boundaries of `text`: a start inside a character moves
// back to that character's start, an end inside one moves forward to its end; an end beyond the
// text is kept (split_hit_segments then skips the range). Order is kept.
std::vector<ByteRange> snap_ranges_to_chars(std::string_view text, std::span<const ByteRange> ranges);

// At most this many tag chips on a card.
inline constexpr size_t RESULT_MAX_CHIPS = 5;

// ---- Drawing ----

// The whole page at the cursor of the current window, using the rest of its height.
void search_results_page(AppState& state);

// The header row across the available width: "Results for “{query}”" (17 pt), 8 points, the
// count (12 pt, muted), and "✖ Close search" at the right end, which queues an empty query.
void search_results_header(const std::vector<Note>& notes, const std::string& query,
                           const std::vector<SearchHit>& hits, std::vector<AppAction>& pending, Palette palette);

// The syntax reminder: eight labels at 10.5 pt in `color`, 10 points apart, in a wrapping row.
void search_help_grid(Color color);

// The result cards, one per hit in result order with 8 points after each, across the available
// width of the current (scrolling) window.
void search_results_list(AppState& state);

// A frameless button with its text at 12 pt in `text_color`; the frame (corner radius 6) shows
// only while it is hovered or pressed.
WidgetResponse small_text_button(const char* id, DisplayView text, Color text_color, Color hover_fill);

// What the last search_results_list drew (for tests and benchmarks).
struct ResultsFrameStats {
    size_t cards_drawn = 0;    // cards actually drawn
    size_t cards_skipped = 0;  // cards outside the visible part, placed by their kept height
};
ResultsFrameStats results_last_frame_stats();
// Forgets the kept card heights.
void results_forget_card_heights(AppState& state);
