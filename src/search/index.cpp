/*
 * Builds an inverted index over note bodies for substring search. Each distinct text gets a slot
 * number. Each distinct word (a run of ASCII letters, digits and '_') is stored once in a
 * newline-joined word list, with a posting list of packed (slot, count) values. sync finds the new
 * texts by text_id, reads at most `budget` of them per call with the word counting split over
 * threads, and keeps the rest in unread_ for later calls; complete_for tells when none are left.
 * count_term finds the term inside the word list rather than inside the bodies, then spreads each
 * matching word's count over the slots through its postings. SearchWordTable, an open-addressing
 * hash table, serves both as each thread's scratch word counter and as the index's word-to-number
 * map.
 */
#include "search/index.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "text/hits.hpp"

namespace {

// A posting packs the slot into the upper 22 bits and the count into the lower 10, so slot 5 with
// count 3 is 5 * 1024 + 3 = 5123. Counts stop at COUNT_MASK (1023), and there can be at most
// MAX_SLOTS (4194304) slots.
constexpr unsigned COUNT_BITS = 10;
constexpr uint32_t COUNT_MASK = (1u << COUNT_BITS) - 1;
constexpr uint32_t MAX_SLOTS = 1u << (32 - COUNT_BITS);

// Bytes 128 and above are never word bytes, so a UTF-8 letter outside ASCII splits a word in two.
constexpr bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (c >= 'A' && c <= 'Z');
}
// Built at compile time, so collect_words tests a byte with a single table look-up.
struct WordBytes {
    bool is[256];
    constexpr WordBytes() : is{} {
        for (int c = 0; c < 256; ++c) is[c] = word_byte(static_cast<unsigned char>(c));
    }
};
constexpr WordBytes WORD_BYTES;

// Reads eight bytes at a time with memcpy, which avoids unaligned loads. A tail shorter than eight
// bytes is zero-padded, and the length is mixed into the start value.
uint32_t word_hash(const char* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    if (i < n) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<uint32_t>(h >> 32);
}

// The distinct words of one body with their counts: (offset, length, count).
struct NoteWords {
    std::vector<SearchWordTable::Entry> words;
};

// Counts the words of `text` into `out`, with `table` as scratch.
void collect_words(std::string_view text, NoteWords& out, SearchWordTable& table) {
    // The same table serves every note a thread reads; clear keeps its capacity, so no
    // reallocation happens per note.
    table.clear();
    out.words.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && !WORD_BYTES.is[p[i]]) ++i;
        const size_t start = i;
        while (i < n && WORD_BYTES.is[p[i]]) ++i;
        // Only the end of the text can leave the run empty.
        if (i == start) break;
        bool added = false;
        // Offsets are measured from text.data(), so the table compares stored words against the
        // same body through base + offset.
        SearchWordTable::Entry& e = table.find_or_add(text.data(), text.data() + start, i - start,
                                                static_cast<uint32_t>(start), added);
        // A new word's table value is its index in out.words, whose value is the count; a repeat
        // bumps that count. Example: "to be or to" gives to (offset 0, count 2), be (3, 1), or (6,
        // 1).
        if (added) {
            e.value = static_cast<uint32_t>(out.words.size());
            out.words.push_back(SearchWordTable::Entry{e.hash, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start), 1});
        } else {
            ++out.words[e.value].value;
        }
    }
}

}  // namespace

void SearchWordTable::clear() {
    // Wiping only when something is stored lets a new or just-cleared table skip the pass.
    if (used_) std::fill(entries_.begin(), entries_.end(), Entry{});
    used_ = 0;
}

SearchWordTable::Entry& SearchWordTable::find_or_add(const char* base, const char* word, size_t length,
                                                     uint32_t offset, bool& added) {
    // Grows before an insert would fill more than half the entries; an empty table grows to 64.
    // The size stays a power of two, so the hash masked by size - 1 picks the start, and probing
    // steps one entry at a time, wrapping around.
    if ((used_ + 1) * 2 > entries_.size()) grow();
    const uint32_t h = word_hash(word, length);
    const size_t mask = entries_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        Entry& e = entries_[i];
        // Length 0 marks a free entry. The returned reference stays valid only until the next
        // call, which may grow the table and move the entries.
        if (e.length == 0) {
            e = Entry{h, offset, static_cast<uint32_t>(length), 0};
            ++used_;
            added = true;
            return e;
        }
        // Hash and length are checked before the bytes. `base` must be the buffer the stored
        // offsets were measured in.
        if (e.hash == h && e.length == length && std::memcmp(base + e.offset, word, length) == 0) {
            added = false;
            return e;
        }
    }
}

void SearchWordTable::grow() {
    std::vector<Entry> old = std::move(entries_);
    // Entries are placed again by their stored hash, so no word bytes are read.
    entries_.assign(std::max<size_t>(64, old.size() * 2), Entry{});
    const size_t mask = entries_.size() - 1;
    for (const Entry& e : old) {
        if (e.length == 0) continue;
        size_t i = e.hash & mask;
        while (entries_[i].length != 0) i = (i + 1) & mask;
        entries_[i] = e;
    }
}

// True only for a non-empty term made wholly of word bytes, such as "note_2"; "a b" and "" are
// not.
bool SearchIndex::indexable(std::string_view term) {
    if (term.empty()) return false;
    for (char c : term)
        if (!word_byte(static_cast<unsigned char>(c))) return false;
    return true;
}

void SearchIndex::clear() {
    words_.clear();
    word_starts_.clear();
    postings_.clear();
    ids_.clear();
    slot_of_text_.clear();
    note_slot_.clear();
    note_text_.clear();
    // Bumping list_changes_ makes complete_for's cached answer stale even when the caller passes
    // the same generation, pointer and size.
    ++list_changes_;
    slots_ = 0;
    live_slots_ = 0;
    unread_.clear();
}

// words_ holds each word followed by '\n', word_starts_ where each word begins, and postings_ one
// list per word, all indexed by the word's number. The offset passed is words_.size(), where the
// word will start if added, so the entry compares against the right bytes afterwards. Example:
// with words_ "cat\ndog\n", adding "eel" stores offset 8 and returns 2.
uint32_t SearchIndex::word_id(const char* word, size_t length) {
    bool added = false;
    auto& e = ids_.find_or_add(words_.data(), word, length,
                                                               static_cast<uint32_t>(words_.size()), added);
    if (!added) return e.value;
    e.value = static_cast<uint32_t>(word_starts_.size());
    word_starts_.push_back(static_cast<uint32_t>(words_.size()));
    words_.append(word, length);
    words_.push_back('\n');
    postings_.emplace_back();
    return e.value;
}

bool SearchIndex::complete_for(std::span<const Note> notes) const {
    return unread_.empty() && same_list(notes);
}

// Caches same_list's answer keyed by the generation, the span's pointer and size, and
// list_changes_, and recomputes it when any of them differs. A change of text ids inside the same
// span is seen only through a new list_generation.
bool SearchIndex::complete_for(std::span<const Note> notes, uint64_t list_generation) const {
    if (!unread_.empty()) return false;
    const ListCheck now{list_generation, notes.data(), notes.size(), list_changes_};
    if (checked_ != now) {
        checked_same_ = same_list(notes);
        checked_ = now;
    }
    return checked_same_;
}

bool SearchIndex::same_list(std::span<const Note> notes) const {
    if (note_text_.size() != notes.size()) return false;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].text_id != note_text_[i]) return false;
    return true;
}

void SearchIndex::sync(std::span<const Note> notes, size_t threads, size_t budget) {
    in_use_ = true;
    std::vector<size_t> fresh;  // notes whose text is new to the index
    // slots_for_list records the text ids of the whole list even when only part of it is read, so
    // the next call with the same list takes this branch. Example: 1000 new texts with budget 300
    // are read as 300 now, then 300, 300 and 100 on later calls; a budget of 0 reads nothing.
    if (same_list(notes)) {
        // The list of the last sync: only the texts it left remain to be read.
        if (unread_.empty()) return;
        const size_t take = std::min(unread_.size(), budget);
        fresh.assign(unread_.begin(), unread_.begin() + static_cast<long>(take));
        unread_.erase(unread_.begin(), unread_.begin() + static_cast<long>(take));
    } else {
        fresh = slots_for_list(notes);
        // Texts beyond the budget are left for the next calls.
        const size_t take = std::min(fresh.size(), budget);
        unread_.assign(fresh.begin() + static_cast<long>(take), fresh.end());
        fresh.resize(take);
    }
    read_texts(notes, fresh, threads);
}

std::vector<size_t> SearchIndex::slots_for_list(std::span<const Note> notes) {
    // Slots of texts no longer listed stay in the postings, unread; once they outnumber the
    // listed ones that are kept (after a rescan every text is new), or the slots would run out,
    // the index is made again from the list.
    size_t listed = 0, known = 0;
    for (const Note& note : notes) {
        if (note.text_id == 0) continue;
        ++listed;
        known += slot_of_text_.contains(note.text_id);
    }
    // Example: with 10000 slots of which 2000 are still listed, 8000 > 6096, so the index is
    // rebuilt and every listed text is read again. The MAX_SLOTS test keeps slot numbers within
    // the 22 bits a posting holds.
    if (slots_ - std::min<size_t>(known, slots_) > known + 4096 || slots_ + listed >= MAX_SLOTS) clear();

    ++list_changes_;
    note_text_.resize(notes.size());
    note_slot_.assign(notes.size(), NO_SLOT);
    std::vector<bool> claimed(slots_, false);
    std::vector<size_t> fresh;
    std::unordered_map<uint64_t, bool> fresh_ids;
    for (size_t i = 0; i < notes.size(); ++i) {
        const uint64_t id = notes[i].text_id;
        note_text_[i] = id;
        // A text_id of 0 has no text and gets no slot.
        if (id == 0) continue;
        auto it = slot_of_text_.find(id);
        if (it != slot_of_text_.end()) {
            // A known text listed by several notes gives its slot to the first of them; the others
            // keep NO_SLOT. A new text listed twice is read once, for its first note.
            if (!claimed[it->second]) {
                claimed[it->second] = true;
                note_slot_[i] = it->second;
            }
        } else if (fresh_ids.emplace(id, true).second) {
            fresh.push_back(i);
        }
    }
    return fresh;
}

void SearchIndex::read_texts(std::span<const Note> notes, std::span<const size_t> fresh, size_t threads) {
    texts_read_ += fresh.size();

    // Read the new texts' words, in contiguous pieces on several threads.
    std::vector<NoteWords> words(fresh.size());
    const auto read = [&](size_t begin, size_t end) {
        SearchWordTable table;
        for (size_t k = begin; k < end; ++k) collect_words(notes[fresh[k]].body_lower, words[k], table);
    };
    // Each thread gets at least 64 texts. With 200 texts and 8 threads asked, the limit is 3 and
    // per is 67: helpers take 67–134 and 134–200, and this thread takes 0–67. Each range writes
    // only its own words[k] and uses its own table.
    threads = std::clamp<size_t>(threads, 1, std::max<size_t>(1, fresh.size() / 64));
    {
        const size_t per = (fresh.size() + threads - 1) / threads;
        std::vector<std::jthread> helpers;
        size_t next = per;  // the first note no thread has taken yet
        try {
            // When a helper can't be created, the loop stops and `next` marks where the calling
            // thread takes over.
            while (next < fresh.size() && helpers.size() + 1 < threads) {
                const size_t end = std::min(fresh.size(), next + per);
                helpers.emplace_back(read, next, end);
                next = end;
            }
        } catch (const std::system_error&) {
            // No more threads to be had: the calling thread reads what is left.
        }
        read(0, std::min(per, fresh.size()));
        if (next < fresh.size()) read(next, fresh.size());
    }  // the helpers are joined here

    // Number the words (each entry's hash becomes its word's number), then grow every word's
    // postings once to their new size and fill them.
    std::vector<uint32_t> added;
    for (size_t k = 0; k < fresh.size(); ++k) {
        const char* body = notes[fresh[k]].body_lower.data();
        for (SearchWordTable::Entry& w : words[k].words) {
            w.hash = word_id(body + w.offset, w.length);
            // added is indexed by word number and grown to the number of postings lists, which
            // word_id has just extended.
            if (added.size() <= w.hash) added.resize(postings_.size(), 0);
            ++added[w.hash];
        }
    }
    for (size_t id = 0; id < added.size(); ++id)
        if (added[id]) postings_[id].reserve(postings_[id].size() + added[id]);
    for (size_t k = 0; k < fresh.size(); ++k) {
        // Slots are handed out in increasing order, so each postings list stays ordered by slot.
        const uint32_t slot = slots_++;
        slot_of_text_.emplace(notes[fresh[k]].text_id, slot);
        note_slot_[fresh[k]] = slot;
        // A count above 1023 is stored as 1023; count_term caps its results at 1023 too.
        for (const SearchWordTable::Entry& w : words[k].words)
            postings_[w.hash].push_back((slot << COUNT_BITS) | std::min<uint32_t>(w.value, COUNT_MASK));
    }
    live_slots_ = 0;
    for (uint32_t s : note_slot_) live_slots_ += s != NO_SLOT;
}

void SearchIndex::count_term(std::string_view term, uint64_t cap, std::vector<uint16_t>& counts) const {
    // Counts are per slot, not per note; note_slot_ maps notes to slots.
    counts.assign(slots_, 0);
    if (term.empty()) return;
    cap = std::min<uint64_t>(cap, COUNT_MASK);
    const Needle needle = prepare_needle(term);
    const std::string_view all = words_;
    size_t pos = 0;
    for (;;) {
        // The term is searched in the joined word list, so each distinct word is scanned once
        // however many notes hold it.
        const size_t at = find_needle(all, needle, pos);
        if (at == std::string_view::npos) break;
        // The word holding the occurrence (a term never holds the '\n' between words).
        const size_t w = static_cast<size_t>(std::upper_bound(word_starts_.begin(), word_starts_.end(), at) -
                                             word_starts_.begin()) - 1;
        const size_t start = word_starts_[w];
        const size_t end = all.find('\n', at);
        size_t first = 0;
        // in_word is count_needle's count within that one word; it is multiplied by each posting's
        // count and added, saturating at cap. Example: term "an" in word "banana" gives 2, and a
        // text holding "banana" three times gets 6. pos then skips past the word's '\n'.
        const uint64_t in_word = count_needle(all.substr(start, end - start), needle, cap, first);
        for (uint32_t p : postings_[w]) {
            uint16_t& c = counts[p >> COUNT_BITS];
            c = static_cast<uint16_t>(std::min<uint64_t>(cap, c + in_word * (p & COUNT_MASK)));
        }
        pos = end + 1;
    }
}

// A rough figure: fixed sizes per element (4 per uint32, 32 per map node, 8 per bucket) stand in
// for the real allocation costs.
size_t SearchIndex::memory_bytes() const {
    size_t bytes = words_.capacity() + word_starts_.capacity() * 4 + postings_.capacity() * sizeof(postings_[0]);
    for (const auto& p : postings_) bytes += p.capacity() * 4;
    bytes += ids_.memory_bytes();
    bytes += slot_of_text_.size() * 32 + slot_of_text_.bucket_count() * 8;
    bytes += note_slot_.capacity() * 4 + note_text_.capacity() * 8;
    return bytes;
}
