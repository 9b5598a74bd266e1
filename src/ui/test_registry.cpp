/*
 * Keeps widget rectangles by id, drawn texts in drawing order and named work counters, all in
 * function-local statics. Recording does nothing until test_registry_enable(true). Enabling,
 * whether on or off, empties all three stores, while test_registry_clear empties only rectangles
 * and texts, so counters outlive frames.
 */
#include "ui/test_registry.hpp"

#ifdef PN_TEST_HOOKS

#include <unordered_map>

namespace {
bool g_enabled = false;
std::unordered_map<std::string, ItemRect>& rects() {
    static std::unordered_map<std::string, ItemRect> r;
    return r;
}
std::vector<DrawnText>& texts() {
    static std::vector<DrawnText> t;
    return t;
}
std::unordered_map<std::string, size_t>& counts() {
    static std::unordered_map<std::string, size_t> c;
    return c;
}
}  // namespace

void test_registry_enable(bool on) {
    g_enabled = on;
    rects().clear();
    texts().clear();
    counts().clear();
}
bool test_registry_enabled() { return g_enabled; }
void test_registry_clear() {
    rects().clear();
    texts().clear();
}

// Recording the same id twice in a frame keeps only the later rectangle.
void test_registry_record_last_item(const std::string& id) {
    if (!g_enabled) return;
    rects()[id] = ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void test_registry_record(const std::string& id, ImVec2 min, ImVec2 max) {
    if (!g_enabled) return;
    rects()[id] = ItemRect{min, max};
}

// Lookups ignore whether recording is on, so they still see what was stored before recording was
// switched off.
std::optional<ItemRect> test_registry_find(const std::string& id) {
    auto it = rects().find(id);
    if (it == rects().end()) return std::nullopt;
    return it->second;
}

void test_registry_record_text(std::string_view text, ImVec2 pos, float size, ImU32 color, bool bold,
                               const ImFont* font) {
    if (!g_enabled) return;
    texts().push_back(DrawnText{std::string(text), pos, size, color, bold, font});
}

const std::vector<DrawnText>& test_registry_texts() { return texts(); }

// Amounts add up under one name until the registry is enabled again or the name is reset.
void test_registry_count(const std::string& what, size_t amount) {
    if (g_enabled) counts()[what] += amount;
}
size_t test_registry_counted(const std::string& what) {
    auto it = counts().find(what);
    return it == counts().end() ? 0 : it->second;
}
void test_registry_reset_count(const std::string& what) { counts().erase(what); }

#endif  // PN_TEST_HOOKS
