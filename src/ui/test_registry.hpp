#pragma once
// Where widgets record their screen rectangle by id while tests run, so that a headless test
// can find and click them. Recording costs nothing while the registry is off (the program).
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Every text a shared widget drew in the current frame (cleared with the rectangles), with
// its top-left corner, its size, its colour and whether it was drawn bold: tests read what
// reached the screen, in which order and where.
struct DrawnText {
    std::string text;
    ImVec2 pos;
    float size = 0;
    ImU32 color = 0;
    bool bold = false;
    const ImFont* font = nullptr;  // the face it was drawn with
};
void test_registry_record_text(std::string_view text, ImVec2 pos, float size, ImU32 color, bool bold,
                               const ImFont* font);
const std::vector<DrawnText>& test_registry_texts();
