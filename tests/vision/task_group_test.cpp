// A step that cannot be queued (the queue's memory runs out) fails at run():
// the submitter gets the error, the step never runs, and wait() returns once
// the steps that were queued have ended.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "vision/search_mode.h"
#include "vision/task_group.h"

namespace {

std::atomic<bool> armed{false};

void fail_once() {
    if (armed.exchange(false)) throw std::bad_alloc();
}

class TaskGroupQueueing : public ::testing::TestWithParam<bool> {
protected:
    TaskGroupQueueing() { vision::set_plain_search(GetParam()); }
    ~TaskGroupQueueing() override {
        vision::detail::queue_hook = nullptr;
        vision::set_plain_search(was_plain_);
    }
    bool was_plain_ = vision::plain_search();
};

TEST_P(TaskGroupQueueing, AFailedQueueingReachesTheSubmitterAndWaitStillReturns) {
    vision::TaskGroup group(vision::Execution::Parallel);
    std::atomic<int> ran{0};
    group.run([&] { ++ran; });
    vision::detail::queue_hook = fail_once;
    armed = true;
    // The plain search queues every step; the other only while a pool thread
    // is idle, which on a busy machine may take a while: steps run inline
    // until then.
    int failed = 0, submitted = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (armed && std::chrono::steady_clock::now() < deadline) {
        try {
            group.run([&] { ran += 1000; });
            ++submitted;
        } catch (const std::bad_alloc&) {
            ++failed;
        }
        if (armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(failed, 1) << "no step was queued";
    group.run([&] { ++ran; });
    ++submitted;

    auto waited = std::async(std::launch::async, [&] { group.wait(); });
    if (waited.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "TaskGroup::wait() does not return after a failed queueing\n");
        std::_Exit(1);  // the group cannot be destroyed while wait() hangs
    }
    EXPECT_NO_THROW(waited.get());
    EXPECT_EQ(ran, 2 + 1000 * (submitted - 2)) << "every queued step ran, the failed one did not";
}

INSTANTIATE_TEST_SUITE_P(PlainAndShared, TaskGroupQueueing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Plain" : "Shared");
                         });

}  // namespace
