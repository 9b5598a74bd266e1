#pragma once
// The prepared assistant actions with their prompts, and the texts of the three kinds of
// request: a prepared action on one note, a summary across search results, the connection test.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "llm/types.hpp"
#include "search/matcher.hpp"
#include "storage/notes.hpp"
#include "text/display_text.hpp"

// One prepared action of the assistant panel.
struct AssistAction {
    std::string_view id;
    std::string_view icon;
    std::string_view label_ja, label_en;
    std::string_view description_ja, description_en;
    std::string_view prompt;  // the instruction prompt (Japanese; the output rules ask for the note's language)
    ApplyMode default_apply = ApplyMode::Append;
    bool needs_instruction = false;  // cannot run without the user's instruction or question
};

// The ten actions, in the order the panel lists them.
extern const std::array<AssistAction, 10> ASSIST_ACTIONS;
// The row whose id equals `id` byte for byte, or null. "cross" and "test" have no row.
const AssistAction* assist_action_by_id(std::string_view id);

// The output rules every action and cross-note summary appends to its system text.
extern const std::string_view ASSIST_OUTPUT_RULES;
// The instruction of the summary across search results.
extern const std::string_view CROSS_NOTE_PROMPT;
extern const std::string_view CONNECTION_TEST_PROMPT;
extern const std::string_view CONNECTION_TEST_INPUT;
// A cross-note summary reads at most this many of the top results.
inline constexpr size_t CROSS_NOTE_LIMIT = 12;
// Longer note bodies are cut to this many characters in a cross-note summary.
inline constexpr size_t CROSS_NOTE_TEXT_CHARS = 6000;

// A text that goes into a request: Japanese when the interface is Japanese, English in every
// other language (never translated).
std::string_view request_text(std::string_view ja, std::string_view en);

// Every & as "&amp;", then every double quote as "&quot;", then every < as "&lt;".
std::string escape_prompt_attr(std::string_view text);

// One note as it goes into a request.
struct PromptNote {
    std::string title;
    std::string rel_path;
    std::string text;
};

// The notes of the first `limit` hits, in result order (a hit naming no listed note is skipped
// but counts). A body longer than 6,000 characters is cut there and marked.
std::vector<PromptNote> summary_note_texts(const std::vector<SearchHit>& hits, const std::vector<Note>& notes,
                                           size_t limit);

// The note wrapper: the open tag line, the text, a line break unless the text ends with one, the
// close tag line. A line of the text that would read as the close tag is written with its "<"
// as "&lt;", so the note cannot end the wrapper early.
std::string wrap_note(const PromptNote& note);

// The request texts of a prepared action on one note; `instruction` is already trimmed.
std::string action_request_system(const AssistAction& action);
std::string action_request_input(const PromptNote& note, std::string_view instruction);

// The request texts of the summary across search results; `instruction` is already trimmed.
std::string cross_note_system();
std::string cross_note_input(const std::vector<PromptNote>& notes, std::string_view instruction);
// The instruction used when the user typed none: the search query filled in.
std::string default_cross_note_instruction(std::string_view query);

// Why an answer cut off at the token limit cannot replace the note (shaped for the interface).
DisplayView cut_answer_message();
