#pragma once
// Where widgets record their screen rectangle by id while tests run, so that a headless test
// can find and click them. Recording costs nothing while the registry is off (the program).
#include <imgui.h>

#include <optional>
#include <string>

struct ItemRect {
    ImVec2 Min, Max;
};

void test_registry_enable(bool on);
bool test_registry_enabled();
void test_registry_clear();
// Records the last ImGui item's rectangle under `id`.
void test_registry_record_last_item(const std::string& id);
void test_registry_record(const std::string& id, ImVec2 min, ImVec2 max);
std::optional<ItemRect> test_registry_find(const std::string& id);
