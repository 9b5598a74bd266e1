#include "state/state.hpp"

namespace {
// The components that make a path's identity: empty ones (a trailing "/") and "." left out.
std::vector<std::filesystem::path> identity_components(const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const auto& c : p) {
        if (c.empty() || c == ".") continue;
        out.push_back(c);
    }
    return out;
}

// The last of the identity components, read from the text without splitting the path; empty
// when nothing but separators and "." is left.
std::string_view last_identity_component(std::string_view p) {
    for (;;) {
        while (!p.empty() && p.back() == '/') p.remove_suffix(1);
        if (p == ".") return {};
        if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
            p.remove_suffix(2);
            continue;
        }
        const size_t slash = p.rfind('/');
        return slash == std::string_view::npos ? p : p.substr(slash + 1);
    }
}
// Two path texts whose last identity components differ never name the same file.
bool names_differ(std::string_view a, std::string_view b) {
    const std::string_view last_a = last_identity_component(a);
    const std::string_view last_b = last_identity_component(b);
    return !last_a.empty() && !last_b.empty() && last_a != last_b;
}
}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.is_absolute() != b.is_absolute()) return false;
    // Paths with different names are told apart without splitting them (the note list is
    // searched this way, ten thousand paths at a time).
    if (names_differ(a.native(), b.native())) return false;
    return identity_components(a) == identity_components(b);
}

bool path_texts_equal(std::string_view a, std::string_view b) {
    return !names_differ(a, b) && paths_equal(std::filesystem::path(a), std::filesystem::path(b));
}

bool dialog_eq(const Dialog& a, const Dialog& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<dlg::Rename>(&a)) {
        const auto& y = std::get<dlg::Rename>(b);
        return x->name == y.name && paths_equal(x->note, y.note);
    }
    if (auto* x = std::get_if<dlg::Move>(&a)) {
        const auto& y = std::get<dlg::Move>(b);
        return x->folder == y.folder && paths_equal(x->note, y.note);
    }
    if (auto* x = std::get_if<dlg::NewFolder>(&a)) {
        const auto& y = std::get<dlg::NewFolder>(b);
        return paths_equal(x->parent, y.parent) && x->name == y.name;
    }
    if (auto* x = std::get_if<dlg::Delete>(&a)) {
        const auto& y = std::get<dlg::Delete>(b);
        return paths_equal(x->path, y.path) && x->title == y.title;
    }
    if (auto* x = std::get_if<dlg::About>(&a)) return x->tab == std::get<dlg::About>(b).tab;
    auto same_subject = [](const dlg::NoteSubject& x, const dlg::NoteSubject& y) {
        return paths_equal(x.note, y.note) && x.title == y.title && x.rel_path == y.rel_path;
    };
    if (auto* x = std::get_if<dlg::Print>(&a)) return same_subject(x->subject, std::get<dlg::Print>(b).subject);
    if (auto* x = std::get_if<dlg::Export>(&a)) return same_subject(x->subject, std::get<dlg::Export>(b).subject);
    return true;
}

dlg::NoteSubject open_note_subject(const AppState& state) {
    if (!state.current_note) return {};
    return dlg::NoteSubject{state.current_note->path, state.current_note->title, state.current_note->rel_path};
}
