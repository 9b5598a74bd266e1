#include "text/grapheme.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/utf8.hpp"

// A UTF-32 text is looked at as UTF-8, with the byte offset of every code point.
struct GraphemeBreaks::Utf32 {
    std::string utf8;
    std::vector<size_t> offsets;  // byte offset of code point i, and one more entry for the end
};

namespace {

// The character break rules, loaded once per thread; each GraphemeBreaks works on a copy.
const icu::BreakIterator* prototype() {
    thread_local const std::unique_ptr<icu::BreakIterator> proto = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return proto.get();
}

std::unique_ptr<icu::BreakIterator> iterator_over(std::string_view utf8) {
    const icu::BreakIterator* proto = prototype();
    if (!proto || utf8.size() >= static_cast<size_t>(INT32_MAX)) return nullptr;
    std::unique_ptr<icu::BreakIterator> it(proto->clone());
    if (!it) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator keeps a shallow copy of the UText: it reads the bytes in place, and only
    // around the positions it is asked about.
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_SUCCESS(status)) it->setText(ut, status);
    if (ut) utext_close(ut);
    if (U_FAILURE(status)) return nullptr;
    return it;
}

}  // namespace

GraphemeBreaks::GraphemeBreaks(std::string_view utf8) : bytes_(utf8) {}

GraphemeBreaks::GraphemeBreaks(std::u32string_view text) : utf32_(std::make_unique<Utf32>()) {
    utf32_->offsets.reserve(text.size() + 1);
    for (char32_t c : text) {
        utf32_->offsets.push_back(utf32_->utf8.size());
        append_utf8(utf32_->utf8, c);
    }
    utf32_->offsets.push_back(utf32_->utf8.size());
    bytes_ = utf32_->utf8;
}

GraphemeBreaks::~GraphemeBreaks() = default;

// The break iterator is made at the first question that the ASCII rule does not answer.
icu::BreakIterator* GraphemeBreaks::iterator() {
    if (!made_) {
        it_ = iterator_over(bytes_);
        made_ = true;
    }
    return it_.get();
}

size_t GraphemeBreaks::size() const { return utf32_ ? utf32_->offsets.size() - 1 : bytes_.size(); }

size_t GraphemeBreaks::to_byte(size_t pos) const { return utf32_ ? utf32_->offsets[pos] : pos; }

size_t GraphemeBreaks::from_byte(size_t byte) const {
    if (!utf32_) return byte;
    const auto& o = utf32_->offsets;
    return static_cast<size_t>(std::lower_bound(o.begin(), o.end(), byte) - o.begin());
}

namespace {
// Between two ASCII characters there is always a boundary but inside CR LF: such places are
// answered without the break rules.
bool ascii_boundary(std::string_view bytes, size_t byte) {
    if (byte == 0 || byte >= bytes.size()) return true;
    const auto before = static_cast<unsigned char>(bytes[byte - 1]), at = static_cast<unsigned char>(bytes[byte]);
    return before < 0x80 && at < 0x80 && !(before == '\r' && at == '\n');
}
}  // namespace

// Without the break rules (ICU missing its data) every code point is a cluster of its own.
size_t GraphemeBreaks::after(size_t pos) {
    const size_t n = size();
    if (pos >= n) return n;
    size_t byte = to_byte(pos);
    if (static_cast<unsigned char>(bytes_[byte]) < 0x80 && ascii_boundary(bytes_, byte + 1)) return from_byte(byte + 1);
    icu::BreakIterator* it = iterator();
    if (!it) {
        utf8_next(bytes_, byte);
        return from_byte(byte);
    }
    const int32_t next = it->following(static_cast<int32_t>(byte));
    return next == icu::BreakIterator::DONE ? n : std::min(n, from_byte(static_cast<size_t>(next)));
}

size_t GraphemeBreaks::before(size_t pos) {
    if (pos == 0) return 0;
    pos = std::min(pos, size());
    const size_t byte = to_byte(pos);
    if (static_cast<unsigned char>(bytes_[byte - 1]) < 0x80 && ascii_boundary(bytes_, byte - 1)) return from_byte(byte - 1);
    icu::BreakIterator* it = iterator();
    if (!it) return from_byte(utf8_prev(bytes_, byte));
    const int32_t prev = it->preceding(static_cast<int32_t>(byte));
    return prev == icu::BreakIterator::DONE ? 0 : from_byte(static_cast<size_t>(prev));
}

bool GraphemeBreaks::is_boundary(size_t pos) {
    if (pos == 0 || pos >= size()) return true;
    const size_t byte = to_byte(pos);
    if (ascii_boundary(bytes_, byte)) return true;
    icu::BreakIterator* it = iterator();
    return !it || it->isBoundary(static_cast<int32_t>(byte)) != 0;
}

size_t GraphemeBreaks::floor(size_t pos) {
    if (pos >= size()) return size();
    return is_boundary(pos) ? pos : before(pos);
}

size_t GraphemeBreaks::ceil(size_t pos) {
    if (pos >= size()) return size();
    return is_boundary(pos) ? pos : after(pos);
}

size_t GraphemeBreaks::nearest(size_t pos) {
    if (pos >= size()) return size();
    if (is_boundary(pos)) return pos;
    const size_t lo = before(pos), hi = after(pos);
    if (utf32_) return pos - lo <= hi - pos ? lo : hi;
    const size_t left = utf8_char_count(bytes_.substr(lo, pos - lo));
    const size_t right = utf8_char_count(bytes_.substr(pos, hi - pos));
    return left <= right ? lo : hi;
}

size_t grapheme_after(std::string_view utf8, size_t pos) { return GraphemeBreaks(utf8).after(pos); }
size_t grapheme_before(std::string_view utf8, size_t pos) { return GraphemeBreaks(utf8).before(pos); }
size_t grapheme_floor(std::string_view utf8, size_t pos) { return GraphemeBreaks(utf8).floor(pos); }
size_t grapheme_ceil(std::string_view utf8, size_t pos) { return GraphemeBreaks(utf8).ceil(pos); }
