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
#include <stop_token>
#include <thread>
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

// A Job that owns the thread it runs on. At most one thread at a time: starting again first
// stops and joins the last one, and so does the destructor, so the thread never outlives the
// job (and with it the state that holds it). The work gets the sending end and a stop token it
// should look at now and then; it must use only what it was given, never the caller's state.
//
//     state.check.start([input](auto& sender, std::stop_token stop) { sender.send(work(input, stop)); });
//     ...
//     state.check.poll([&](Answer& a) { use(a); return JobStep::Done; }, [] {});
template <class T>
class ThreadJob {
public:
    using Sender = typename Job<T>::Sender;

    ThreadJob() = default;
    ThreadJob(const ThreadJob&) = delete;
    ThreadJob& operator=(const ThreadJob&) = delete;
    // A moved job takes the thread along (the thread knows nothing of the job).
    ThreadJob(ThreadJob&&) noexcept = default;
    ThreadJob& operator=(ThreadJob&& other) noexcept {
        if (this != &other) {
            stop();
            job_ = std::move(other.job_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~ThreadJob() { stop(); }

    // Runs `work(Sender&, std::stop_token)` on a new thread.
    template <class Work>
    void start(Work work) {
        stop();
        auto [sender, job] = Job<T>::make();
        job_ = std::move(job);
        thread_ = std::jthread([work = std::move(work), sender = std::move(sender)](std::stop_token token) mutable {
            work(sender, std::move(token));
        });
    }

    // True from the start until the answer was taken (or the thread ended without one).
    bool running() const { return static_cast<bool>(job_); }

    // Waits until the thread has ended; what it sent stays for `poll`.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

    // Stops listening, asks the thread to stop and waits for it.
    void stop() {
        job_.reset();
        thread_.request_stop();
        wait();
    }

    // As Job::poll.
    template <class OnValue, class OnClosed>
    void poll(OnValue&& on_value, OnClosed&& on_closed) {
        job_.poll(std::forward<OnValue>(on_value), std::forward<OnClosed>(on_closed));
    }

private:
    Job<T> job_;
    std::jthread thread_;
};
