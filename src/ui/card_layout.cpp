/*
 * Computes the parts of the card grid and sidebar that do not draw: the column count and card
 * width for a width, the pinned and other sections dealt over the columns, a card's preview, tag
 * and date text, and which notes sit directly in which folder. group_notes_by_folder builds the
 * folder grouping in one pass. regroup_notes_by_folder keeps that grouping across calls, with
 * `group_of_note` holding for each note a pointer into `groups`, so the two are always passed
 * together.
 */
#include "ui/card_layout.hpp"

#include <algorithm>
#include <cmath>

#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

// Removes `prefix` from the start of `text` as often as it repeats there.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

bool is_query_separator(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u3000'; }

}  // namespace

GridLayout grid_layout(float available_width) {
    GridLayout layout;
    // For 800 points: floor((800 + 14) / (248 + 14)) = floor(3.1) = 3 columns.
    const float quotient = std::floor((available_width + GRID_GAP) / (GRID_MIN_CARD_WIDTH + GRID_GAP));
    // A negative or non-numeric quotient counts as no column; at least one is always shown.
    size_t columns = 0;
    // The cap keeps a huge width from converting a float beyond size_t's range.
    if (std::isfinite(quotient) && quotient > 0.0f) columns = static_cast<size_t>(std::min(quotient, 1.0e6f));
    layout.columns = std::max<size_t>(1, columns);
    const float n = static_cast<float>(layout.columns);
    // For 800 points and 3 columns: (800 - 2 * 14) / 3 = 257.3 points per card.
    float width = (available_width - (n - 1.0f) * GRID_GAP) / n;
    // An infinite or NaN available width gives a non-finite width here.
    if (!std::isfinite(width)) width = 1.0f;
    layout.card_width = std::max(1.0f, std::min(width, GRID_MAX_CARD_WIDTH));
    return layout;
}

GridSections split_grid_sections(std::span<const Note> notes, std::span<const size_t> indices) {
    GridSections sections;
    for (size_t i : indices) {
        if (i >= notes.size()) continue;
        (notes[i].meta.pinned ? sections.pinned : sections.others).push_back(i);
    }
    return sections;
}

std::vector<std::vector<size_t>> deal_round_robin(std::span<const size_t> indices, size_t columns) {
    columns = std::max<size_t>(1, columns);
    std::vector<std::vector<size_t>> lists(columns);
    for (auto& list : lists) list.reserve(indices.size() / columns + 1);
    // Indices a b c d e over 2 columns give [a c e] and [b d].
    for (size_t k = 0; k < indices.size(); ++k) lists[k % columns].push_back(indices[k]);
    return lists;
}

std::string card_preview(std::string_view body, std::string_view title) {
    const std::string_view wanted_title = trim_white_space(title);
    std::string preview;
    size_t chars = 0;
    bool seen_line = false;
    size_t pos = 0;
    // The limit is counted in characters, not bytes; each joining newline counts as one. The last
    // line is appended whole, so the count can pass the limit.
    while (pos < body.size() && chars < CARD_PREVIEW_CHARS) {
        size_t nl = body.find('\n', pos);
        if (nl == std::string_view::npos) nl = body.size();
        std::string_view line = body.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        line = trim_white_space(line);
        if (line.empty()) continue;
        // Only the first non-blank line may be dropped as a repeated title, whether or not it is a
        // heading.
        const bool first = !seen_line;
        seen_line = true;
        // A first heading that only repeats the title says nothing new.
        if (first && line.starts_with("# ") && trim_white_space(line.substr(2)) == wanted_title) continue;

        // "## Plan" loses every "#" here, and the space after them is trimmed next.
        line = strip_repeated(line, "#");
        line = trim_white_space_start(line);
        // The task boxes are stripped before "- ", or "- [ ] buy" would keep "[ ] buy".
        line = strip_repeated(line, "- [ ]");
        line = strip_repeated(line, "- [x]");
        line = strip_repeated(line, "- ");
        line = strip_repeated(line, "* ");
        line = strip_repeated(line, "> ");
        if (line.empty()) continue;

        if (!preview.empty()) {
            preview += '\n';
            ++chars;
        }
        preview.append(line);
        chars += utf8_char_count(line);
    }
    if (chars > CARD_PREVIEW_CHARS) {
        // char_to_byte cuts at the 260th character, so a multi-byte character is never split.
        preview.resize(char_to_byte(preview, CARD_PREVIEW_CHARS));
        preview += "\xE2\x80\xA6";  // …
    }
    return preview;
}

std::string tag_query(std::string_view tag) {
    bool quote = false;
    // utf8_next advances `i`; the scan stops at the first separator.
    for (size_t i = 0; i < tag.size() && !quote;) quote = is_query_separator(utf8_next(tag, i));
    std::string query = "tag:";
    if (quote) query += '"';
    query.append(tag);
    if (quote) query += '"';
    return query;
}

std::string card_date_text(const Note& note) {
    if (!note.modified) return {};
    return format_local_time(static_cast<std::time_t>(note.modified->unix_seconds), "%Y-%m-%d %H:%M");
}

bool note_directly_in_folder(std::string_view rel_path, std::string_view folder_rel_path) {
    if (!folder_rel_path.empty()) {
        // Leaves room for at least one byte after "folder/": "a/" in folder "a" is refused.
        if (rel_path.size() <= folder_rel_path.size() + 1) return false;
        if (!rel_path.starts_with(folder_rel_path) || rel_path[folder_rel_path.size()] != '/') return false;
        rel_path.remove_prefix(folder_rel_path.size() + 1);
    }
    // In folder "a", "a/b/c.md" leaves "b/c.md", which still has a slash, so it is not direct.
    return rel_path.find('/') == std::string_view::npos;
}

std::vector<size_t> folder_note_indices(std::span<const Note> notes, std::string_view folder_rel_path) {
    std::vector<size_t> out;
    for (size_t i = 0; i < notes.size(); ++i)
        if (note_directly_in_folder(notes[i].rel_path, folder_rel_path)) out.push_back(i);
    return out;
}

namespace {

// The folder a note is grouped under ("" for the workspace folder), or none for a path that
// names no file in a folder (an empty folder or file name).
std::optional<std::string_view> group_folder(std::string_view rel) {
    const size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return std::string_view{};
    // "a/b/c.md" gives "a/b"; "/x" and "a/" name no file in a folder.
    if (slash > 0 && slash + 1 < rel.size()) return rel.substr(0, slash);
    return std::nullopt;
}

}  // namespace

NotesByFolder group_notes_by_folder(std::span<const Note> notes) {
    NotesByFolder groups;
    // Notes of one folder mostly stand together in the list: the last folder's list is reused
    // without a lookup.
    std::string_view last_folder;
    std::vector<size_t>* last = nullptr;
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::optional<std::string_view> in = group_folder(notes[i].rel_path);
        if (!in) continue;
        const std::string_view folder = *in;
        // Compares folder names, not positions, so a folder seen earlier and met again is found in
        // the table.
        if (!last || folder != last_folder) {
            auto it = groups.find(folder);
            if (it == groups.end()) it = groups.emplace(std::string(folder), std::vector<size_t>{}).first;
            last = &it->second;
            last_folder = folder;
        }
        last->push_back(i);
    }
    return groups;
}

void regroup_notes_by_folder(std::span<const Note> notes, NotesByFolder& groups,
                             std::vector<NotesByFolder::value_type*>& group_of_note) {
    using Group = NotesByFolder::value_type;
    const auto stands_in = [](const std::optional<std::string_view>& folder, const Group* g) {
        return folder ? g && g->first == *folder : !g;
    };
    // A list of another length always takes the full pass below.
    if (group_of_note.size() == notes.size()) {
        // Every note in its group at its place, and the table holding those groups alone (each
        // with notes, as many as were placed in groups): the grouping stands.
        bool same = true;
        size_t grouped = 0;
        for (size_t i = 0; i < notes.size() && same; ++i) {
            same = stands_in(group_folder(notes[i].rel_path), group_of_note[i]);
            grouped += group_of_note[i] != nullptr;
        }
        size_t listed = 0;
        for (const Group& g : groups) {
            // A group left empty means the table holds more than the current grouping.
            same = same && !g.second.empty();
            listed += g.second.size();
        }
        if (same && listed == grouped) return;
    }
    // A note moved to another place shifts the notes between by one: its old place and the
    // places beside it are looked at before the table.
    std::vector<Group*> was = std::move(group_of_note);
    group_of_note.assign(notes.size(), nullptr);
    Group* last = nullptr;
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::optional<std::string_view> folder = group_folder(notes[i].rel_path);
        if (!folder) continue;
        Group* found = nullptr;
        // The previous note's group first, then the old group at this place, at i + 1 (a note
        // removed before this one shifted it up by one), and at i - 1 (a note inserted before it).
        for (Group* g : {last, i < was.size() ? was[i] : nullptr, i + 1 < was.size() ? was[i + 1] : nullptr,
                         i > 0 && i - 1 < was.size() ? was[i - 1] : nullptr})
            if (g && g->first == *folder) {
                found = g;
                break;
            }
        if (!found) {
            auto it = groups.find(*folder);
            if (it == groups.end()) it = groups.emplace(std::string(*folder), std::vector<size_t>{}).first;
            found = &*it;
        }
        group_of_note[i] = last = found;
    }
    // Clearing keeps each list's memory; the lists are then refilled in list order.
    for (Group& g : groups) g.second.clear();
    for (size_t i = 0; i < notes.size(); ++i)
        if (group_of_note[i]) group_of_note[i]->second.push_back(i);
    // Folders left with no notes are erased only after every pointer in `group_of_note` is set,
    // and none of those pointers names an erased group.
    std::erase_if(groups, [](const Group& g) { return g.second.empty(); });
}

std::string workspace_display_name(const std::filesystem::path& workspace) {
    std::string_view text = workspace.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const size_t slash = text.rfind('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    // For "/" the slash is at 0 and the name is empty, so the whole path is shown.
    if (name.empty()) name = workspace.native();  // the file-system root
    return decode_utf8_lossy(name).text;
}
