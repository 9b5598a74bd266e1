#include "ui/ime.hpp"

#include <algorithm>

#include "text/utf8.hpp"

ImeState& ime_state() {
    static ImeState s;
    return s;
}

namespace {

void clear_composition(ImeState& s) {
    s.composition.clear();
    s.cursor = 0;
    s.segment_length = 0;
    s.owner = 0;
}

}  // namespace

void ime_apply_editing(ImeState& s, const ImeEditing& e, ImeEventForm form) {
    if (s.composition.empty()) s.owner = 0;  // a new composition: its field is not known yet
    if (e.text.empty()) {
        clear_composition(s);
        return;
    }
    if (form == ImeEventForm::Pieces) {
        // A piece after the first goes at its offset; the first (offset 0) starts the text anew.
        const size_t offset = static_cast<size_t>(std::max(0, e.start));
        s.composition.resize(char_to_byte(s.composition, offset));
        s.composition.append(e.text);
        s.cursor = static_cast<int>(utf8_char_count(s.composition));
        s.segment_length = 0;
        return;
    }
    s.composition.assign(e.text);
    const int count = static_cast<int>(utf8_char_count(s.composition));
    s.cursor = e.start < 0 ? count : std::min(e.start, count);
    s.segment_length = e.length > 0 ? std::min(e.length, count - s.cursor) : 0;
}

void ime_committed(ImeState& s) { clear_composition(s); }

void ime_begin_frame(ImeState& s) { s.want_rect = false; }

void ime_end_frame(ImeState&) {}
