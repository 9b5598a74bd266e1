#pragma once
// A column of cards stacked top to bottom, kept between frames: each card's height (measured
// when it was last drawn, else guessed) and its top below the column's top. A frame finds the
// first card in view by a binary search and draws from there, so the cost of a frame follows
// the cards in view, not the length of the column. The tops below a card whose height changed
// are worked out again once, when the column is next asked for them.
#include <cstddef>
#include <vector>

class CardStack {
public:
    // How the gap is added: between cards (the grid: y += gap; y += h) or after every card,
    // the last included (the results list: y += h + gap).
    enum class Gap { Between, After };

    CardStack() = default;
    CardStack(Gap placement, float gap) : placement_(placement), gap_(gap) {}

    // Starts the column over: `items` (caller's ids, top to bottom) with `heights`.
    void assign(std::vector<size_t> items, std::vector<float> heights);
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    size_t item(size_t k) const { return items_[k]; }
    const std::vector<size_t>& items() const { return items_; }
    float height(size_t k) const { return heights_[k]; }
    // Records card k's height; the tops below it follow when next asked for.
    void set_height(size_t k, float h);

    // The top of card k below the column's top.
    float top(size_t k);
    // The first card whose bottom reaches `y` (below the column's top), or size().
    size_t first_reaching(float y);
    // The column's height: the last card's bottom (plus the gap after it for Gap::After).
    float total();
    // y after card k is placed at `y` with height `h`, and before the next card: the one place
    // where the gap's arithmetic is done, so a walk and the kept tops agree to the bit.
    float advance(float y, float h) const { return placement_ == Gap::After ? y + (h + gap_) : (y + h) + gap_; }

private:
    void bring_up_to_date();

    Gap placement_ = Gap::Between;
    float gap_ = 0.0f;
    std::vector<size_t> items_;
    std::vector<float> heights_;
    std::vector<float> tops_;
    size_t valid_ = 0;      // tops_[0..valid_) are current
    bool current_ = false;  // every top and the total are current
    float total_ = 0.0f;
};
