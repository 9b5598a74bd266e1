#pragma once
// Where widgets record their screen rectangle by id while tests run, so that a headless test
// can find and click them.
//
// The registry exists only in test builds: the build defines PN_TEST_HOOKS on the libraries
// when the tests are built (PN_TESTS). Without it every function below is an empty inline
// stand-in and `test_registry_enabled()` is a constant false, so the calls in the widgets
// compile to nothing in the program.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ItemRect {
    ImVec2 Min, Max;
};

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

#ifdef PN_TEST_HOOKS

void test_registry_enable(bool on);
bool test_registry_enabled();
void test_registry_clear();
// Records the last ImGui item's rectangle under `id`.
void test_registry_record_last_item(const std::string& id);
void test_registry_record(const std::string& id, ImVec2 min, ImVec2 max);
std::optional<ItemRect> test_registry_find(const std::string& id);
void test_registry_record_text(std::string_view text, ImVec2 pos, float size, ImU32 color, bool bold,
                               const ImFont* font);
const std::vector<DrawnText>& test_registry_texts();
// Work counters: code adds what it did under a name (bytes looked through, items made), and a
// test reads the sum, which lasts until the registry is enabled again or the counter is reset.
void test_registry_count(const std::string& what, size_t amount);
size_t test_registry_counted(const std::string& what);
void test_registry_reset_count(const std::string& what);

#else

// The stand-ins take their arguments as they come (a string literal stays a literal), so no
// text is built for them.
inline void test_registry_enable(bool) {}
constexpr bool test_registry_enabled() { return false; }
inline void test_registry_clear() {}
template <class Id>
inline void test_registry_record_last_item(const Id&) {}
template <class Id>
inline void test_registry_record(const Id&, ImVec2, ImVec2) {}
template <class Id>
inline std::optional<ItemRect> test_registry_find(const Id&) { return std::nullopt; }
template <class Text>
inline void test_registry_record_text(const Text&, ImVec2, float, ImU32, bool, const ImFont*) {}
inline const std::vector<DrawnText>& test_registry_texts() {
    static const std::vector<DrawnText> none;
    return none;
}
template <class Id>
inline void test_registry_count(const Id&, size_t) {}
template <class Id>
inline size_t test_registry_counted(const Id&) { return 0; }
template <class Id>
inline void test_registry_reset_count(const Id&) {}

#endif
