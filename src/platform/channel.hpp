#pragma once
// A channel between threads: any number of senders, one receiver that polls without blocking.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

template <class T>
class Channel {
public:
    struct Shared {
        std::mutex mutex;
        std::deque<T> queue;
        int senders = 0;
    };
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { add(1); }
        Sender(const Sender& o) : s_(o.s_) { add(1); }
        Sender& operator=(const Sender&) = delete;
        ~Sender() { add(-1); }
        void send(T value) {
            std::lock_guard lock(s_->mutex);
            s_->queue.push_back(std::move(value));
        }

    private:
        void add(int d) {
            std::lock_guard lock(s_->mutex);
            s_->senders += d;
        }
        std::shared_ptr<Shared> s_;
    };
    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        // The next value waiting, if any.
        std::optional<T> try_recv() {
            std::lock_guard lock(s_->mutex);
            if (s_->queue.empty()) return std::nullopt;
            T v = std::move(s_->queue.front());
            s_->queue.pop_front();
            return v;
        }
        // True when every sender is gone and nothing is waiting.
        bool closed() {
            std::lock_guard lock(s_->mutex);
            return s_->senders == 0 && s_->queue.empty();
        }

    private:
        std::shared_ptr<Shared> s_;
    };
    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};
