#pragma once
// A background job as the thread that started it sees it: the receiving end of the job's
// results, an optional cancel flag the job's thread reads, and a `poll` the frame calls once
// per frame to take what has arrived without blocking.
//
// A Job is empty (false) until a channel is put in it, and empty again once it finished, was
// cancelled or was let go. Typical use:
//
//     auto [sender, job] = Job<Result<Thing>>::make();
//     start_thread([sender = std::move(sender), cancel = job.cancel_flag()] { ... sender.send(r); });
//     state.thing_job = std::move(job);
//     ...
//     state.thing_job.poll([&](Result<Thing>& r) { use(r); return JobStep::Done; },
//                          [&] { /* the thread ended without an answer */ });
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/channel.hpp"

// What `poll` does after handing over one value.
enum class JobStep : uint8_t {
    More,  // keep the job and go on taking values
    Done,  // the job has its answer: let it go
};

template <class T>
class Job {
public:
    using Sender = typename Channel<T>::Sender;
    using Receiver = typename Channel<T>::Receiver;

    Job() = default;
    explicit Job(Receiver receiver, std::shared_ptr<std::atomic<bool>> cancel = nullptr)
        : receiver_(std::move(receiver)), cancel_(std::move(cancel)) {}

    // A new channel and a job on its receiving end with a fresh cancel flag.
    static std::pair<Sender, Job> make() {
        auto [sender, receiver] = Channel<T>::make();
        return {std::move(sender), Job(std::move(receiver), std::make_shared<std::atomic<bool>>(false))};
    }

    // True while the job is being listened to.
    explicit operator bool() const { return receiver_.has_value(); }

    // The flag the job's thread reads to stop early (may be null).
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }

    // Sets the cancel flag and lets the job go: what it still sends is never read.
    void cancel() {
        if (cancel_) cancel_->store(true, std::memory_order_relaxed);
        reset();
    }

    // Lets the job go without telling its thread.
    void reset() {
        receiver_.reset();
        cancel_.reset();
    }

    // Hands each waiting value, at most `limit` of them, to `on_value(T&)`, which answers
    // JobStep::More or JobStep::Done; on Done the job is let go and the rest is not read.
    // When the values ran out (not the limit) and every sender is gone, `on_closed()` runs
    // and the job is let go. Does nothing on an empty job.
    template <class OnValue, class OnClosed>
    void poll(OnValue&& on_value, OnClosed&& on_closed, size_t limit = std::numeric_limits<size_t>::max()) {
        if (!receiver_) return;
        for (size_t taken = 0; taken < limit; ++taken) {
            std::optional<T> value = receiver_->try_recv();
            if (!value) {
                if (receiver_->closed()) {
                    reset();
                    on_closed();
                }
                return;
            }
            if (on_value(*value) == JobStep::Done) {
                reset();
                return;
            }
        }
    }

private:
    std::optional<Receiver> receiver_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};
