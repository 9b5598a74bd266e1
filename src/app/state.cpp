/*
 * Tells whether two dialogs are the same: both must hold the same variant alternative, and the
 * alternatives that carry fields must have equal fields; any other alternative compares equal on
 * the alternative alone.
 */
#include "app/state.hpp"

bool dialog_eq(const Dialog& a, const Dialog& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<dlg::Rename>(&a)) return x->name == std::get<dlg::Rename>(b).name;
    if (auto* x = std::get_if<dlg::Move>(&a)) return x->folder == std::get<dlg::Move>(b).folder;
    if (auto* x = std::get_if<dlg::NewFolder>(&a)) {
        const auto& y = std::get<dlg::NewFolder>(b);
        // Paths are compared after lexically_normal, so "a/./b" and "a/b" match, while Rename's
        // name and Move's folder are compared as stored.
        return x->parent.lexically_normal() == y.parent.lexically_normal() && x->name == y.name;
    }
    if (auto* x = std::get_if<dlg::Delete>(&a)) {
        const auto& y = std::get<dlg::Delete>(b);
        return x->path.lexically_normal() == y.path.lexically_normal() && x->title == y.title;
    }
    if (auto* x = std::get_if<dlg::About>(&a)) return x->tab == std::get<dlg::About>(b).tab;
    return true;
}
