#include "ui/test_registry.hpp"

#include <unordered_map>

namespace {
bool g_enabled = false;
std::unordered_map<std::string, ItemRect>& rects() {
    static std::unordered_map<std::string, ItemRect> r;
    return r;
}
}  // namespace

void test_registry_enable(bool on) {
    g_enabled = on;
    rects().clear();
}
bool test_registry_enabled() { return g_enabled; }
void test_registry_clear() { rects().clear(); }

void test_registry_record_last_item(const std::string& id) {
    if (!g_enabled) return;
    rects()[id] = ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void test_registry_record(const std::string& id, ImVec2 min, ImVec2 max) {
    if (!g_enabled) return;
    rects()[id] = ItemRect{min, max};
}

std::optional<ItemRect> test_registry_find(const std::string& id) {
    auto it = rects().find(id);
    if (it == rects().end()) return std::nullopt;
    return it->second;
}
