#pragma once
// The shell of a note card, shared by the card grid and the search results. The caller draws
// the card's content between constructing a CardShell and calling end(); the shell places the
// content inside the padding, draws the rounded fill in the note's colour behind it once its
// height is known, the borders (the open note's accent, the outline of a card of the default
// colour, the hover outline, the keyboard focus ring), and submits one button item over the
// whole card after the content, so that the content's own chips and buttons keep their clicks.
//
//   CardShell card("pn-card", note.path.native(), width, look, palette);
//   ... content at the cursor, within the card's inner width ...
//   const CardResponse r = card.end();   // leaves the cursor below the card
#include <imgui.h>

#include <optional>
#include <string_view>

#include "fonts/palette.hpp"
#include "ui/widgets.hpp"

inline constexpr float CARD_ROUNDING = 8.0f;
// Cards this far outside a list's visible part are still drawn, so that a keyboard move to a
// neighbour finds it and a card being scrolled in is measured before it shows.
inline constexpr float CARD_VISIBLE_MARGIN = 240.0f;

// How a card looks.
struct CardLook {
    Color fill{0, 0, 0, 0};
    ImVec2 padding{14.0f, 12.0f};  // around the content
    bool current = false;          // the open note's card: a 2-point accent border
    bool outlined = false;         // a 1-point outline (when not the current card)
    bool take_focus = false;       // moves the keyboard focus to the card and shows its ring at once
};

// What the card's item reports for this frame.
struct CardResponse {
    ImGuiID id = 0;
    ImVec2 min{0, 0}, max{0, 0};  // the card's rectangle
    bool clicked = false;         // clicked, or Enter / Space while it has the keyboard focus
    bool hovered = false;         // the card itself hovered (not one of its chips or buttons)
    bool over_card = false;       // the pointer anywhere over the card
    bool focused = false;         // has the keyboard focus
    float height() const { return max.y - min.y; }
};

class CardShell {
public:
    // Starts a card of `width` at the cursor; `id_scope` and `key` make its id (a kind of card
    // and the note's path). The content's ids are scoped by the card.
    CardShell(const char* id_scope, std::string_view key, float width, const CardLook& look, const Palette& palette);
    CardShell(const CardShell&) = delete;
    CardShell& operator=(const CardShell&) = delete;
    ~CardShell();
    // Ends the content, draws the card around it and submits its item.
    CardResponse end();
    // The right end of the content (the card's width less 30 points from its left padding).
    float inner_right() const { return inner_right_; }

private:
    CardLook look_;
    const Palette& palette_;
    ImVec2 pos_;
    float width_ = 1.0f;
    float inner_right_ = 0.0f;
    ImGuiID id_ = 0;
    FillBehind behind_;
    std::optional<ContentRight> inner_;
    bool ended_ = false;
};

// True when a card from `top` of height `height` lies within CARD_VISIBLE_MARGIN of the current
// window's visible part (and so is drawn rather than only given its room).
bool card_near_view(float top, float height);
