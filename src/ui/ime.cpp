#include "ui/ime.hpp"

ImeState& ime_state() {
    static ImeState s;
    return s;
}
