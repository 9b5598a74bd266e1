// What the window asks of the program.
#include "ui/window.hpp"

#include <gtest/gtest.h>

namespace {
template <class Hooks>
concept HasPeriodicSave = requires(Hooks h) { h.save; };
}  // namespace

// The window never saves on a timer of its own: the program saves the open note through its
// automatic save and everything at exit, so the window offers no periodic save hook.
TEST(WindowHooks, OfferNoPeriodicSave) { EXPECT_FALSE(HasPeriodicSave<WindowHooks>); }
