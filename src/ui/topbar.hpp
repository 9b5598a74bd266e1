#pragma once
// The top bar: logo and name, the search box with its hit count, and the controls group at the
// right edge (view-mode buttons or the open-in-viewer button, assistant toggle, reload, theme
// and font menu, settings). It queues actions on `pending`; only the search field (which edits
// `query` and searches at once) and the assistant toggle (which writes the settings at once)
// change the state directly.
#include <string>
#include <string_view>
#include <vector>

#include "state/state.hpp"
#include "ui/widgets.hpp"

// True when the text is empty or only white space (Unicode White_Space).
bool query_is_blank(std::string_view text);

// Content width of the search frame: the room left after the controls group, held to 200…720.
float search_frame_width(float available, float controls_width, float item_spacing);

// The content of the top panel (60 points high), drawn into the current window's content area.
void top_bar(AppState& state, Color name_color);
void top_bar_body(AppState& state, Color name_color, ImVec2 origin, float width, float height);
// The search frame's content: icon, field, clear button and hit count, at the cursor.
void search_box(const Palette& palette, AppState& state, float width);
// The controls group, placed from the right edge of `row`; updates `controls_width`.
void top_bar_controls(AppState& state, RtlRow& row);
// The text of the "Match theme" pill, naming the pairing it stands for.
DisplayText match_theme_pill_text(FontPairing effective);
// The pairing pills of the theme menu.
void pairing_selector(FontPairing setting, std::vector<AppAction>& pending, FontPairing effective,
                      const Palette& palette);
// One view-mode button (at least 40 × 30, radius 6, icon at 14 points).
FramedButtonStyle view_mode_button_style(Color outline, Color icon, Color selected_outline, Color selected_fill,
                                         bool selected);
WidgetResponse view_mode_button(Color outline, Color icon, Color selected_outline, Color selected_fill,
                                DisplayView icon_text, DisplayView hover_text, bool selected);
