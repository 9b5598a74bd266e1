/*
 * Implements the answer bound: the counting sink behind AnswerLimit, and the message shown once
 * the limit has stopped an answer.
 */
#include "llm/answer_limit.hpp"

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/http.hpp"

void AnswerLimit::take(LlmEvent event) {
    if (over_) return;
    size_t answer = answer_, thinking = thinking_;
    if (auto* t = std::get_if<LlmText>(&event)) answer += t->text.size();
    else if (auto* f = std::get_if<LlmFullText>(&event)) answer = f->text.size();
    else if (auto* th = std::get_if<LlmThinking>(&event)) thinking += th->text.size();
    // Example: limit 100 with 60 answer bytes counted; a 50-byte piece makes 110, so it is
    // dropped, over_ turns true and the counts stay at 60.
    if (answer + thinking > limit_) {
        over_ = true;
        return;
    }
    answer_ = answer;
    thinking_ = thinking;
    sink_(std::move(event));
}

std::string answer_too_long_message(size_t limit) {
    return fill_placeholders(lookup_translation(current_language(), "回答が {mib} MiB を超えたため、そこで止めました",
                                                "The answer grew longer than {mib} MiB, so it was stopped there"),
                             {{"mib", std::to_string(line_limit_mib(limit))}});
}
