#pragma once
// A word index of the notes' lower-cased bodies, so that a search term made of ASCII letters,
// digits and '_' is counted in every body without reading the bodies.
//
// Such a term can only occur inside a run of those bytes (a word): every other byte, non-ASCII
// ones included, ends a run. So its non-overlapping occurrences in a body are the sum, over the
// body's words, of its non-overlapping occurrences in each word times that word's count. The
// index keeps every distinct word once, and for each word the notes it occurs in with their
// counts; a term is looked for in the list of words, not in the bodies.
//
// The index follows the note list by each note's text_id: a note whose text it has not seen is
// read into it at the next sync (a budgeted sync reads some and leaves the rest to the next
// ones); notes with text_id 0, or a second note with a text_id already
// taken in the list, are left out, and the search reads their bodies as before.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/notes.hpp"

// An open-addressing table of words, each held as (offset, length) into a text that the caller
// passes to every lookup (so that text may grow and move), with a value per word.
class SearchWordTable {
public:
    struct Entry {
        uint32_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;  // 0: an empty place
        uint32_t value = 0;
    };
    void clear();
    // The entry of `word` (compared with the words at their offsets of `base`), added with
    // `offset` and value 0 when missing; `added` tells which.
    Entry& find_or_add(const char* base, const char* word, size_t length, uint32_t offset, bool& added);
    size_t memory_bytes() const { return entries_.capacity() * sizeof(Entry); }

private:
    void grow();
    std::vector<Entry> entries_;
    size_t used_ = 0;
};

class SearchIndex {
public:
    static constexpr uint32_t NO_SLOT = UINT32_MAX;
    // Texts one step of upkeep reads at most (a search's own sync, a frame's step): a few
    // milliseconds of work on ordinary notes.
    static constexpr size_t STEP_TEXTS = 256;

    // Brings the index up to date with `notes`: texts not seen before are read into it, in
    // pieces on up to `threads` threads, at most `budget` of them per call; notes whose text is
    // left for a later call have no slot until then (the search reads their bodies). Cheap when
    // the list is unchanged and complete.
    void sync(std::span<const Note> notes, size_t threads = 1, size_t budget = SIZE_MAX);
    // Whether the last sync was with a list of these text_ids and left no text of it unread:
    // another sync with `notes` would do nothing.
    bool complete_for(std::span<const Note> notes) const;
    // The same, for a caller that counts the changes of its list in `list_generation`: while
    // the generation, the list's storage and length and the index's own list are those of the
    // last call, the answer is given without comparing the list again (the comparison walks
    // every note).
    bool complete_for(std::span<const Note> notes, uint64_t list_generation) const;
    // Whether a sync ever ran: the index is then in use, and worth keeping up.
    bool in_use() const { return in_use_; }
    // Texts read into the index since it was made (for tests).
    size_t texts_read() const { return texts_read_; }
    // Whether a term can be counted from the index: it is not empty and all its bytes are
    // ASCII letters, digits or '_'.
    static bool indexable(std::string_view term);
    // The slot of notes[note_index] of the last sync (the place of its counts in count_term's
    // answer), or NO_SLOT when the index does not hold that note.
    uint32_t slot_of(size_t note_index) const {
        return note_index < note_slot_.size() ? note_slot_[note_index] : NO_SLOT;
    }
    // Counts an indexable term in every indexed body: counts[slot] = its non-overlapping
    // occurrences, stopped at `cap` (at most 1023). `counts` is resized to the slot count.
    void count_term(std::string_view term, uint64_t cap, std::vector<uint16_t>& counts) const;
    // Bytes the index holds (approximately).
    size_t memory_bytes() const;
    // Number of notes indexed at the last sync and of distinct words.
    size_t indexed_notes() const { return live_slots_; }
    size_t word_count() const { return word_starts_.size(); }

private:
    void clear();
    bool same_list(std::span<const Note> notes) const;
    // Gives each note of the list the slot of its text when the index holds it; returns the
    // notes whose texts are new to it (one note per text).
    std::vector<size_t> slots_for_list(std::span<const Note> notes);
    // Reads the texts of notes[fresh] into new slots.
    void read_texts(std::span<const Note> notes, std::span<const size_t> fresh, size_t threads);
    uint32_t word_id(const char* word, size_t length);

    // Every distinct word, each followed by '\n' (one text searched at once), the offset where
    // each starts, and its postings: (slot << COUNT_BITS) | count, the count stopped at 1023.
    std::string words_;
    std::vector<uint32_t> word_starts_;
    std::vector<std::vector<uint32_t>> postings_;
    SearchWordTable ids_;  // word -> its number
    // text_id -> slot; the slot of each note of the last sync; the text_ids of that list.
    std::unordered_map<uint64_t, uint32_t> slot_of_text_;
    std::vector<uint32_t> note_slot_;
    std::vector<uint64_t> note_text_;
    uint32_t slots_ = 0;
    size_t live_slots_ = 0;
    std::vector<size_t> unread_;  // notes of the last sync's list whose texts were left for later
    uint64_t list_changes_ = 0;   // counts the changes of note_text_
    // The last comparison of a caller's list by generation, and its answer.
    struct ListCheck {
        uint64_t generation = 0;
        const Note* notes = nullptr;
        size_t count = 0;
        uint64_t list_changes = 0;
        bool operator==(const ListCheck&) const = default;
    };
    mutable std::optional<ListCheck> checked_;
    mutable bool checked_same_ = false;
    size_t texts_read_ = 0;
    bool in_use_ = false;
};
