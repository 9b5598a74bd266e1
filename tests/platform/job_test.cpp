// The background-job type: polling takes what waits without blocking, an answer or a closed
// channel lets the job go, a limit holds values back for later frames, and cancelling sets
// the flag the job's thread reads.
#include "platform/job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

TEST(Job, PollTakesValuesUntilTheAnswer) {
    auto [tx, job] = Job<int>::make();
    EXPECT_TRUE(job);
    std::vector<int> seen;
    int closed = 0;
    auto take = [&](int& v) {
        seen.push_back(v);
        return v == 3 ? JobStep::Done : JobStep::More;
    };
    job.poll(take, [&] { ++closed; });
    EXPECT_TRUE(job) << "nothing waited: the job goes on";
    tx.send(1);
    tx.send(2);
    tx.send(3);
    tx.send(4);  // after the answer: never read
    job.poll(take, [&] { ++closed; });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(job);
    EXPECT_EQ(closed, 0);
    job.poll(take, [&] { ++closed; });  // an empty job does nothing
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Job, ALimitLeavesTheRestForTheNextPoll) {
    auto [tx, job] = Job<std::string>::make();
    tx.send("first");
    tx.send("second");
    std::vector<std::string> seen;
    auto take = [&](std::string& v) {
        seen.push_back(v);
        return JobStep::More;
    };
    job.poll(take, [] {}, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
    job.poll(take, [] {}, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(job);
}

TEST(Job, AThreadThatEndsWithoutAnAnswerClosesTheJob) {
    auto job = [] {
        auto [tx, j] = Job<int>::make();
        std::thread([tx = std::move(tx)]() mutable { tx.send(7); }).join();
        return std::move(j);
    }();
    std::vector<int> seen;
    int closed = 0;
    // What was sent before the end is still handed over, then the end is seen.
    job.poll([&](int& v) { seen.push_back(v); return JobStep::More; }, [&] { ++closed; });
    EXPECT_EQ(seen, (std::vector<int>{7}));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(job);
}

TEST(Job, CancelSetsTheFlagAndStopsListening) {
    auto [tx, job] = Job<int>::make();
    auto flag = job.cancel_flag();
    ASSERT_TRUE(flag);
    job.cancel();
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(job);
    EXPECT_FALSE(job.cancel_flag());
    tx.send(1);  // nobody reads it; sending still works
    Job<int> plain;  // a job without a flag cancels quietly
    plain.cancel();
    EXPECT_FALSE(plain);
}

TEST(ThreadJob, TheAnswerWaitsForPollAndStartingAgainRunsAFreshThread) {
    ThreadJob<int> job;
    EXPECT_FALSE(job.running());
    job.start([](ThreadJob<int>::Sender& sender, std::stop_token) { sender.send(1); });
    EXPECT_TRUE(job.running());
    job.wait();
    EXPECT_TRUE(job.running()) << "until the answer is taken";
    std::vector<int> got;
    auto take = [&](int& v) {
        got.push_back(v);
        return JobStep::Done;
    };
    job.poll(take, [] {});
    EXPECT_FALSE(job.running());
    job.start([](ThreadJob<int>::Sender& sender, std::stop_token) { sender.send(2); });
    job.wait();
    job.poll(take, [] {});
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(ThreadJob, StoppingAndDestroyingAskTheThreadToStopAndWaitForIt) {
    std::atomic<int> ended = 0;
    auto until_stopped = [&](ThreadJob<int>::Sender& sender, std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        sender.send(1);
        ++ended;
    };
    {
        ThreadJob<int> job;
        job.start(until_stopped);
        job.stop();
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(job.running());
        bool taken = false;
        job.poll([&](int&) { return taken = true, JobStep::Done; }, [] {});
        EXPECT_FALSE(taken) << "a stopped job is not listened to";
        job.start(until_stopped);
    }
    EXPECT_EQ(ended, 2) << "the destructor stopped and joined the thread";
}
