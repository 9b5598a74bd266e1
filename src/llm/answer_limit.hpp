#pragma once
// The bound on one request's answer: however long a service or a tool goes on, the answer
// taken from it is never longer than the limit.
#include <cstddef>
#include <string>

#include "llm/types.hpp"

// Passes a request's events on to `sink`, keeping count of its answer and thinking texts as
// the interface puts them together (a piece adds to the text, a whole answer replaces it). An
// event that would make them longer than `limit` bytes together is not passed on, and neither
// is any event after it: `over()` turns true, the runner stops reading and sends
// answer_too_long_message() itself. The text before stays with the interface.
class AnswerLimit {
public:
    AnswerLimit(const LlmSink& sink, size_t limit) : sink_(sink), limit_(limit) {}
    AnswerLimit(const AnswerLimit&) = delete;
    AnswerLimit& operator=(const AnswerLimit&) = delete;

    // The sink that counts; valid while this object lives.
    const LlmSink& sink() const { return counting_; }
    bool over() const { return over_; }
    size_t limit() const { return limit_; }

private:
    void take(LlmEvent event);
    const LlmSink& sink_;
    size_t limit_;
    size_t answer_ = 0, thinking_ = 0;
    bool over_ = false;
    LlmSink counting_ = [this](LlmEvent event) { take(std::move(event)); };
};

// The message for an answer stopped at the limit of `limit` bytes (named in whole MiB, rounded
// up), in the interface language without the interface's text shaping.
std::string answer_too_long_message(size_t limit);
