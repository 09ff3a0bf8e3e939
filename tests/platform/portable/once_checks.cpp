// core::call_once after a first call that throws: the next caller runs the
// callable again and nobody hangs. MinGW's std::call_once hangs here, so this
// runs under wine as well as here.
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "check.h"
#include "core/once.h"

CHECK_CASE(OnceRunsAgainAfterAThrowingFirstCall) {
    core::OnceFlag flag;
    int runs = 0;
    bool threw = false;
    try {
        core::call_once(flag, [&] {
            ++runs;
            throw std::runtime_error("bad image");
        });
    } catch (const std::runtime_error&) {
        threw = true;
    }
    CHECK(threw);
    CHECK(!flag.done());
    // On another thread, with a bound: a flag left "in progress" would block it for ever.
    auto second = std::async(std::launch::async, [&] { core::call_once(flag, [&] { ++runs; }); });
    CHECK(second.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    if (second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) std::_Exit(3);
    second.get();
    CHECK(flag.done());
    core::call_once(flag, [&] { ++runs; });
    CHECK_EQ(runs, 2);
}

CHECK_CASE(OnceRunsOnceForCallersAtTheSameMoment) {
    core::OnceFlag flag;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            core::call_once(flag, [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++runs;
            });
        });
    for (auto& t : threads) t.join();
    CHECK_EQ(runs.load(), 1);
}
