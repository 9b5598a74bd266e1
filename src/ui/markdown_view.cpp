// Painting the viewer's display list with ImGui and handling the pointer on its hit boxes.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "i18n/text.hpp"
#include "ui/markdown_view.hpp"
#include "print/links.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"
#include "ui/window.hpp"

#if __has_include("shape/shaping.hpp")
#include "shape/shaping.hpp"
// PN_VIEWER_SHAPING is defined only when the shaping header can be included. Without it,
// ImGuiMeasure leaves the three shaping queries to TextMeasure.
#define PN_VIEWER_SHAPING 1
#endif

void ignore_task_toggle(const TaskToggle&) {}

// normalize_link_url giving no value marks an address that open_safe_link would not open. Only
// then is the notice appended below the address.
DisplayText link_hover_text(std::string_view address) {
    DisplayText tip = DisplayText::plain(address);
    if (!normalize_link_url(address)) {
        tip += "\n";
        tip += tr("安全のため開きません（開けるのは http・https・mailto のリンクだけです）",
                  "Not opened for safety (only http, https and mailto links open)");
    }
    return tip;
}

// Inks numbered below 16 index the palette's colours directly. The others are fixed per dark or
// light theme; for example, CodeText in a dark palette is 0xf28b82. Any ink not listed, None
// included, comes out fully transparent.
Color ink_color(Ink ink, const Palette& palette) {
    const auto i = static_cast<uint8_t>(ink);
    if (i < 16) return palette.colors[i];
    switch (ink) {
        case Ink::Highlight: return palette.highlight;
        case Ink::CodeText: return palette.dark ? rgb(0xf28b82) : rgb(0xc7254e);
        case Ink::HeaderFill: return palette.dark ? Color{255, 255, 255, 26} : Color{0, 0, 0, 20};
        case Ink::StripeFill: return palette.dark ? Color{255, 255, 255, 12} : Color{0, 0, 0, 10};
        default: return Color{0, 0, 0, 0};
    }
}

namespace {

// IM_COL32 packs the straight r, g, b, a bytes into ImGui's 32-bit colour.
ImU32 im_color(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImU32 im_ink(Ink ink, const Palette& p) { return im_color(ink_color(ink, p)); }

// ---------------------------------------------------------------------------------------------
// Fonts. The one place that picks the face of a text role: code in the monospace family, bold
// and italic text in the styled chains of the atlas (styled_font draws the emphasis itself only
// while a style's chain is not baked yet).

FaceStyle role_style(FontRole role) {
    // Only the three emphasis roles get styled faces. Mono and every other role use the regular
    // face.
    switch (role) {
        case FontRole::Bold: return FaceStyle::Bold;
        case FontRole::Italic: return FaceStyle::Italic;
        case FontRole::BoldItalic: return FaceStyle::BoldItalic;
        default: return FaceStyle::Regular;
    }
}

StyledFont viewer_font(FontRole role, float size) {
    // Only the Mono role takes the monospace family; every other role, the emphasis roles
    // included, is proportional.
    const FontFamily family = role == FontRole::Mono ? FontFamily::Monospace : FontFamily::Proportional;
    return styled_font(family, role_style(role), size);
}

// Horizontal shift per point of height for synthetic italic. A glyph vertex 10 points above the
// baseline moves 2 points to the right.
constexpr float ITALIC_SLANT = 0.2f;

struct ImGuiMeasure : TextMeasure {
    float width(std::string_view text, FontRole role, float size) const override {
        return viewer_font(role, size).width(text);
    }
    float line_height(FontRole role, float size) const override { return viewer_font(role, size).size; }
#ifdef PN_VIEWER_SHAPING
    bool needs_shaping(std::string_view text) const override { return ::needs_shaping(text); }
    bool paragraph_is_rtl(std::string_view text) const override { return ::paragraph_is_rtl(text); }
    DisplayText shape_run(std::string_view text, bool rtl, bool bold) const override {
        return ::shape_run(text, rtl, bold);
    }
#endif
    // Layout compares this value to decide whether cached widths are stale. It mixes the atlas
    // change count, the current font's address, its glyph count and its size in 1/64 points, each
    // step multiplied by 1000003.
    uint64_t revision() const override {
        // Every change of the atlas may bring faces or glyphs that change widths.
        const ImFont* f = ImGui::GetFont();
        uint64_t h = font_atlas().stats().changes;
        h = h * 1000003u + reinterpret_cast<uintptr_t>(f);
        h = h * 1000003u + static_cast<uint64_t>(f->Glyphs.Size);
        // Scaling by 64 keeps fractional sizes apart: 13.5 gives 864 and 13.0 gives 832.
        h = h * 1000003u + static_cast<uint64_t>(f->FontSize * 64);
        return h;
    }
};

void draw_text(ImDrawList* dl, const TextRun& run, ImVec2 pos, ImU32 col) {
    // Note text and shaped glyphs join the atlas, in the run's style, as they show.
    font_atlas().want_text(run.text.view(), role_style(run.role));
    StyledFont f = viewer_font(run.role, run.size);
    // Records where this run's vertices start, so the italic slant below moves only this run's
    // glyphs and not earlier drawing.
    const int first_vtx = dl->VtxBuffer.Size;
    const char* end = run.text.data() + run.text.size();
    dl->AddText(f.font, f.size, pos, col, run.text.data(), end);
    // Synthetic bold draws the same text a second time, shifted right by drawn_bold_offset for the
    // run's size.
    if (f.synth_bold) dl->AddText(f.font, f.size, ImVec2(pos.x + drawn_bold_offset(run.size), pos.y), col, run.text.data(), end);
    if (f.synth_italic) {
        // The baseline is taken at 0.8 of the font size below the top. With size 20 at y 100, the
        // base is 116, so a vertex at y 100 moves 3.2 points right and one below 116 moves left.
        const float base = pos.y + f.size * 0.8f;
        for (int i = first_vtx; i < dl->VtxBuffer.Size; ++i) {
            ImDrawVert& v = dl->VtxBuffer[i];
            v.pos.x += (base - v.pos.y) * ITALIC_SLANT;
        }
    }
}

void draw_check_mark(ImDrawList* dl, ImVec2 min, float side, ImU32 col) {
    // Stroke thickness is an eighth of the side but never under 1.5. For a side of 16 it is 2, and
    // point a lies 3.52 right and 8.32 down from min.
    const float t = std::max(side / 8.0f, 1.5f);
    const ImVec2 a(min.x + side * 0.22f, min.y + side * 0.52f);
    const ImVec2 b(min.x + side * 0.42f, min.y + side * 0.72f);
    const ImVec2 c(min.x + side * 0.80f, min.y + side * 0.28f);
    dl->AddLine(a, b, col, t);
    dl->AddLine(b, c, col, t);
}

// The hover text and pointing hand of a link label under the pointer.
void link_widget(const std::string& url, bool safe) {
    // Only safe links get the pointing hand; the hover text shows for every link, with its notice
    // when unsafe.
    if (safe) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_hover_text(link_hover_text(url));
}

// Opens a safe address (http, https, mailto) in the default program; anything else opens
// nothing. A failing opener has nowhere to report to.
void open_link(std::string_view url) { (void)open_safe_link(url); }

std::string first_line(std::string_view s, size_t max_bytes) {
    // When there is no line feed, find returns npos and min keeps max_bytes as the cut.
    size_t nl = s.find('\n');
    s = s.substr(0, std::min(nl, max_bytes));
    return std::string(s);
}

// Paints one laid-out block with its top-left corner at `origin` and handles its hit boxes.
// `id` keeps the boxes' ImGui identities stable from frame to frame. The first marked run
// painted goes into an empty `first_hit` (when given).
void paint_laid(const LaidBlock& b, ImVec2 origin, const Palette& pal, const TaskToggleFn& on_toggle, ImGuiID id,
                std::optional<ScreenRect>* first_hit = nullptr) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only the vertical extent of the clip rectangle is used. Anything above or below the window's
    // visible area is skipped; nothing is culled horizontally.
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    auto screen = [&](const LRect& r) {
        return std::pair<ImVec2, ImVec2>{ImVec2(origin.x + r.x0, origin.y + r.y0), ImVec2(origin.x + r.x1, origin.y + r.y1)};
    };
    auto visible = [&](const LRect& r) { return origin.y + r.y1 >= clip_min.y && origin.y + r.y0 <= clip_max.y; };

    // Shapes are painted first, so box fills and text runs land on top of them.
    for (const Shape& s : b.shapes) {
        if (!visible(s.r)) continue;
        auto [mn, mx] = screen(s.r);
        const ImU32 col = im_ink(s.ink, pal);
        switch (s.kind) {
            case Shape::Kind::FillRect: dl->AddRectFilled(mn, mx, col, s.rounding); break;
            case Shape::Kind::StrokeRect: dl->AddRect(mn, mx, col, s.rounding, 0, s.thickness); break;
            case Shape::Kind::Line: dl->AddLine(mn, mx, col, s.thickness); break;
            case Shape::Kind::Disc:
                // A disc or circle takes its radius from the rectangle's width alone; the height
                // only places the centre.
                dl->AddCircleFilled(ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2), (mx.x - mn.x) / 2, col);
                break;
            case Shape::Kind::Circle:
                dl->AddCircle(ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2), (mx.x - mn.x) / 2, col, 0, s.thickness);
                break;
        }
    }

    // Hit boxes first: buttons and task boxes lie under their labels.
    std::vector<uint8_t> link_hovered(b.links.size(), 0);
    // Caches each link's safety (-1 unknown, 0 unsafe, 1 safe), so normalize_link_url runs at most
    // once per link in one paint.
    std::vector<int8_t> link_safe(b.links.size(), -1);
    auto is_safe = [&](int link) {
        if (link_safe[link] < 0) link_safe[link] = normalize_link_url(b.links[link]).has_value() ? 1 : 0;
        return link_safe[link] == 1;
    };
    // InvisibleButton moves ImGui's cursor. The saved position is restored after the loop so the
    // caller's layout continues where it was.
    const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();
    bool moved_cursor = false;
    // The block id pushed here plus the box index pushed below give each invisible button an
    // identity that stays the same across frames.
    ImGui::PushID(static_cast<int>(id));
    for (size_t i = 0; i < b.boxes.size(); ++i) {
        const HitBox& box = b.boxes[i];
        if (!visible(box.r)) continue;
        auto [mn, mx] = screen(box.r);
        // ImGui's InvisibleButton rejects a zero size, so each side is at least 1 point.
        const ImVec2 size(std::max(1.0f, mx.x - mn.x), std::max(1.0f, mx.y - mn.y));
        ImGui::SetCursorScreenPos(mn);
        moved_cursor = true;
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("##box", size);
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        ImGui::PopID();
        switch (box.kind) {
            case HitBox::Kind::Link: {
                const std::string& url = b.links[box.link];
                if (test_registry_enabled()) test_registry_record_last_item("pn-viewer-link:" + url);
                if (hovered) {
                    // Flags the link rather than the box. Every run of that link, on any line, is
                    // then underlined in the text pass.
                    link_hovered[box.link] = 1;
                    link_widget(url, is_safe(box.link));
                }
                // An unsafe address is passed on too; open_link opens nothing for it.
                if (clicked) open_link(url);
                break;
            }
            case HitBox::Kind::Task: {
                if (test_registry_enabled()) {
                    test_registry_record_last_item("pn-viewer-task-" + std::to_string(box.source_line));
                }
                // The check mark is sized from the box's width alone.
                const float side = size.x;
                const Color fill = box.checked ? pal.colors[PAL_ACCENT]
                                               : pal.colors[hovered ? PAL_HOVER : PAL_FIELD];
                dl->AddRectFilled(mn, mx, im_color(fill), 3.0f);
                dl->AddRect(mn, mx, im_color(pal.colors[hovered || held ? PAL_STRONG_OUTLINE : PAL_OUTLINE]), 3.0f);
                if (box.checked) draw_check_mark(dl, mn, side, im_color(pal.colors[PAL_ON_ACCENT]));
                // Asks for the opposite of the drawn state. box.checked is not changed here; the
                // box changes only when the caller rewrites the text.
                if (clicked && on_toggle) on_toggle(TaskToggle{box.source_line, box.text, !box.checked});
                break;
            }
            case HitBox::Kind::Copy: {
                if (test_registry_enabled()) {
                    test_registry_record_last_item("pn-viewer-copy:" + first_line(box.text, 40));
                }
                // Pressed shows the outline colour, hovered shows the hover colour, and otherwise
                // the field colour.
                const Color fill = pal.colors[held ? PAL_OUTLINE : hovered ? PAL_HOVER : PAL_FIELD];
                dl->AddRectFilled(mn, mx, im_color(fill), 4.0f);
                if (hovered) {
                    show_hover_text(tr("コードをクリップボードにコピー", "Copy code to clipboard"));
                }
                // Copies the block's whole text, while the test label above keeps at most 40 bytes
                // of its first line.
                if (clicked) ImGui::SetClipboardText(box.text.c_str());
                break;
            }
        }
    }
    ImGui::PopID();
    if (moved_cursor) ImGui::SetCursorScreenPos(saved_cursor);

    // Text runs are painted last, so button labels sit on top of the fills drawn in the box pass.
    for (const TextRun& run : b.runs) {
        if (!visible(run.r)) continue;
        auto [mn, mx] = screen(run.r);
        if (run.background != Ink::None) {
            const bool code = run.background == Ink::CodeBackground;
            // Code backgrounds reach 1 point past the text on each side and get rounded corners of
            // 2; other backgrounds are square and exact.
            dl->AddRectFilled(ImVec2(mn.x - (code ? 1.0f : 0.0f), mn.y), ImVec2(mx.x + (code ? 1.0f : 0.0f), mx.y),
                              im_ink(run.background, pal), code ? 2.0f : 0.0f);
        }
        const ImU32 col = im_ink(run.ink, pal);
        draw_text(dl, run, mn, col);
        if (run.strike) {
            // Flooring the middle and adding 0.5 puts the 1-point strike line on a pixel centre.
            const float y = std::floor((mn.y + mx.y) / 2) + 0.5f;
            dl->AddLine(ImVec2(mn.x, y), ImVec2(mx.x, y), col, 1.0f);
        }
        // The underline appears only while some box of this link is hovered, and only for safe
        // addresses.
        if (run.link >= 0 && link_hovered[run.link] && is_safe(run.link)) {
            dl->AddLine(ImVec2(mn.x, mx.y - 1.0f), ImVec2(mx.x, mx.y - 1.0f), col, 1.0f);
        }
        // Fills first_hit only while it is empty, so the first marked run in paint order wins.
        if (run.hit && first_hit && !*first_hit) *first_hit = ScreenRect{mn.x, mn.y, mx.x, mx.y};
    }
}

// Lays out and paints immediately at the cursor, then moves the cursor below.
void draw_now(const LaidBlock& laid, const Palette& palette, const TaskToggleFn& cb, float trailing_spacing) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    // The id comes from the window-local y in quarter points; y 12.5 gives "pn-viewer-at-50". Two
    // immediate blocks at the same y in one window would share it.
    const std::string key = "pn-viewer-at-" + std::to_string(static_cast<int>(local.y * 4));
    const ImGuiID id = ImGui::GetID(key.c_str());
    paint_laid(laid, origin, palette, cb, id);
    // Back at the origin, a Dummy reserves the block's size so the cursor and scroll range
    // advance. trailing_spacing is taken off the height because the window adds its own item
    // spacing after the Dummy.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(std::max(1.0f, laid.width), std::max(0.0f, laid.height - trailing_spacing)));
}

std::vector<std::string> active_terms(const ViewerMarks* marks) {
    std::vector<std::string> terms;
    // Without marks there are no terms, and nothing is marked.
    if (!marks) return terms;
    for (const std::string& t : marks->terms)
        if (!t.empty()) terms.push_back(t);
    return terms;
}

}  // namespace

ViewerStyle viewer_style(float body_size, float code_size) {
    ViewerStyle st;
    st.body_size = body_size;
    st.code_size = code_size;
    st.interact_height = ImGui::GetFrameHeight();
    st.item_spacing = ImGui::GetStyle().ItemSpacing.y;
    // The task box is the frame height less 2, at least 12, and rounded. A frame height of 19
    // gives 17.
    st.checkbox_size = std::round(std::max(12.0f, st.interact_height - 2));
    st.button_padding = ImGui::GetStyle().FramePadding.x;
    st.copy_label = tr("📋 コピー", "📋 Copy");
    // Laid out as the note's text is, so given as written.
    st.front_matter_label = std::string(tr_plain("フロントマター", "Front matter"));
    return st;
}

void render_block(const Block& block, const Palette& palette, float body_size, float code_size,
                  const TaskToggleFn& on_task_toggle) {
    // A fresh measure, style and layout are built on every call; nothing is kept between frames.
    const ImGuiMeasure measure;
    const ViewerStyle st = viewer_style(body_size, code_size);
    const std::vector<std::string> terms;  // nothing is marked outside a note's viewer
    const LayoutContext ctx{measure, st, terms};
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    draw_now(layout_block(block, width, ctx), palette, on_task_toggle, st.item_spacing);
}

void render_inlines(const Inlines& inlines, const Palette& palette, float size, float code_size, bool strong,
                    bool done) {
    const ImGuiMeasure measure;
    const ViewerStyle st = viewer_style(size, code_size);
    const std::vector<std::string> terms;  // nothing is marked outside a note's viewer
    const LayoutContext ctx{measure, st, terms};
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Inline content has no task boxes of its own, so clicks go nowhere, and no trailing spacing
    // is removed.
    draw_now(layout_inlines(inlines, width, ctx, size, strong, done), palette, ignore_task_toggle, 0);
}

ViewerDrawResult viewer_draw_note(ViewerCache& cache, std::string_view text, const Palette& palette,
                                  float body_size, float code_size, const TaskToggleFn& on_task_toggle,
                                  ViewerMarks* marks) {
    // The text must be set before drawing, because viewer_draw_document works only from cache.doc.
    viewer_document_set_text(cache.doc, text);
    return viewer_draw_document(cache, palette, body_size, code_size, on_task_toggle, marks);
}

ViewerDrawResult viewer_draw_document(ViewerCache& cache, const Palette& palette, float body_size, float code_size,
                                      const TaskToggleFn& on_task_toggle, ViewerMarks* marks) {
    // Popped at the end; the function has only one return, so push and pop always pair.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    const ImGuiMeasure measure;
    const ViewerStyle st = viewer_style(body_size, code_size);
    const std::vector<std::string> terms = active_terms(marks);
    std::optional<ScreenRect>* first_hit = marks ? &marks->first_hit : nullptr;
    const LayoutContext ctx{measure, st, terms};
    ViewerDocument& doc = cache.doc;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    viewer_document_set_layout(doc, width, ctx);

    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The visible range is measured in document coordinates. A view0 above 0 means the window has
    // scrolled past the document's top.
    const float view0 = dl->GetClipRectMin().y - origin.y;
    const float view1 = dl->GetClipRectMax().y - origin.y;
    // Layout reaches at least 200 points, or one view height, beyond both edges. A view of 0 to
    // 600 gets margin 600 and ensures -600 to 1200.
    const float margin = std::max(200.0f, view1 - view0);

    // Keep what is on screen in place while blocks above it change from estimated to exact.
    const bool anchored = view0 > 0 && !doc.blocks.empty();
    const size_t anchor = anchored ? viewer_document_block_at(doc, view0) : 0;
    // Remembers how far into the anchor block the view begins. If that block's top later moves
    // from 1000 to 1040 with view0 at 1030, the offset of 30 gives a shift of 40.
    const float anchor_offset = anchored ? view0 - doc.tops[anchor] : 0;

    viewer_document_ensure(doc, view0 - margin, view1 + margin, ctx);
    std::optional<size_t> hit_block;
    // Looked up only while terms exist and no hit is known yet, so a hit outside the visible range
    // is still found.
    if (!terms.empty() && !marks->first_hit) hit_block = viewer_document_first_hit_block(doc, ctx);
    ViewerDrawResult result;
    // Does a bounded amount of the remaining layout this frame and reports whether any is left.
    result.layout_pending = viewer_document_progress(doc, 32 * 1024, ctx);
    // The window sleeps until input arrives: ask for the frames that finish the layout.
    if (result.layout_pending) request_repaint();

    float shift = 0;
    if (anchored) {
        shift = doc.tops[anchor] + anchor_offset - view0;
        // Shifts under half a point are dropped, and the scroll is left as it is.
        if (std::fabs(shift) >= 0.5f) {
            ImGui::SetScrollY(ImGui::GetScrollY() + shift);
            origin.y -= shift;
            // After scrolling, the view covers other blocks, so the shifted range is laid out
            // before painting.
            viewer_document_ensure(doc, view0 + shift - margin, view1 + shift + margin, ctx);
        } else {
            shift = 0;
        }
    }

    // first_hit is computed from the hit block's first marked run, even when that block is not
    // painted this frame.
    if (hit_block) {
        const LaidBlock& lb = doc.laid[*hit_block];
        for (const TextRun& r : lb.runs) {
            if (!r.hit) continue;
            const float top = origin.y + doc.tops[*hit_block];
            marks->first_hit = ScreenRect{origin.x + r.r.x0, top + r.r.y0, origin.x + r.r.x1, top + r.r.y1};
            break;
        }
    }

    const float paint0 = view0 + shift, paint1 = view1 + shift;
    ImGui::PushID("pn-viewer-doc");
    // Starts at the block under the shifted top and stops at the first block beginning at or below
    // the shifted bottom.
    for (size_t i = viewer_document_block_at(doc, paint0); i < doc.blocks.size() && doc.tops[i] < paint1; ++i) {
        // Blocks that are still only estimated have no layout to paint and are skipped.
        if (!doc.exact[i]) continue;
        if (doc.tops[i] + doc.heights[i] < paint0) continue;
        paint_laid(doc.laid[i], ImVec2(origin.x, origin.y + doc.tops[i]), palette, on_task_toggle,
                   static_cast<ImGuiID>(i), first_hit);
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(origin);
    // The Dummy reserves the whole document's height, estimates included, so the scroll range
    // covers the entire note.
    ImGui::Dummy(ImVec2(width, std::max(1.0f, doc.total_height)));
    ImGui::PopStyleVar();
    result.height = doc.total_height;
    return result;
}

ViewerDrawResult viewer_draw_note(UiState& ui, const char* id, std::string_view text, const Palette& palette,
                                  float body_size, float code_size, const TaskToggleFn& on_task_toggle) {
    auto& caches = ui.viewers;
    const int frame = ImGui::GetFrameCount();
    for (auto it = caches.begin(); it != caches.end();) {
        // Drops caches unused for over 300 frames. It also drops those whose last frame is ahead
        // of the current count, which happens when the frame counter starts again.
        if (frame - it->second.last_frame > 300 || frame < it->second.last_frame) it = caches.erase(it);
        else ++it;
    }
    // The key is the ImGui id of `id` in the current id stack, so the same `id` in different
    // windows gets separate caches.
    UiState::KeyedViewer& e = caches[ImGui::GetID(id)];
    e.last_frame = frame;
    return viewer_draw_note(e.cache, text, palette, body_size, code_size, on_task_toggle);
}
