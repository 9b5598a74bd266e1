#include "state/card_stack.hpp"

#include <algorithm>

void CardStack::assign(std::vector<size_t> items, std::vector<float> heights) {
    items_ = std::move(items);
    heights_ = std::move(heights);
    heights_.resize(items_.size(), 0.0f);
    tops_.assign(items_.size(), 0.0f);
    valid_ = 0;
    current_ = false;
}

void CardStack::set_height(size_t k, float h) {
    if (k >= heights_.size() || heights_[k] == h) return;
    heights_[k] = h;
    // Card k's own top stays; every top below it moves.
    valid_ = std::min(valid_, k + 1);
    current_ = false;
}

void CardStack::bring_up_to_date() {
    if (current_) return;
    const size_t n = items_.size();
    total_ = 0.0f;
    if (n > 0) {
        size_t k = valid_;
        if (k == 0) {
            tops_[0] = 0.0f;
            k = 1;
        }
        for (; k < n; ++k) tops_[k] = advance(tops_[k - 1], heights_[k - 1]);
        total_ = placement_ == Gap::After ? advance(tops_[n - 1], heights_[n - 1]) : tops_[n - 1] + heights_[n - 1];
    }
    valid_ = n;
    current_ = true;
}

float CardStack::top(size_t k) {
    bring_up_to_date();
    return tops_[k];
}

size_t CardStack::first_reaching(float y) {
    bring_up_to_date();
    // Bottoms grow down the column (heights are not negative), so the first bottom at or
    // below `y` is found by halving.
    size_t lo = 0, hi = items_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (tops_[mid] + heights_[mid] >= y) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

float CardStack::total() {
    bring_up_to_date();
    return total_;
}
