// The bot worker: run state, signals, waiting for cycle threads, stop_all.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/run_state.h"
#include "ui/bot_worker.h"
#include "ui_support.h"

using uitest::wait_until;

namespace {

class Worker : public uitest::UiTest {};

// Receives a worker's signals on the main thread, as the window does.
struct Recorder : QObject {
    std::vector<QString> events;  // log lines, then "<done>"
    int done = 0;
    explicit Recorder(ui::BotWorker& w) {
        connect(&w, &ui::BotWorker::log, this, [this](const QString& s) { events.push_back(s); },
                Qt::QueuedConnection);
        connect(&w, &ui::BotWorker::done, this, [this] { events.push_back("<done>"), ++done; },
                Qt::QueuedConnection);
    }
};

using Release = std::shared_ptr<std::atomic<bool>>;
Release make_release(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// A cycle thread that runs until `release` is set.
std::shared_ptr<core::ThreadHandle> held_thread(Release release) {
    auto t = core::spawn_thread("cycle", [release] {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    core::threads().append(t);
    return t;
}

}  // namespace

TEST_F(Worker, RunFillsTheListClearsTheFlagStartsTheBotAndForwardsItsLines) {
    core::emulatorlist().replace({"C"});
    core::stop_key.store(true);  // Stop was pressed during an earlier run
    std::vector<std::string> seen_list;
    bool flag_at_start = true;
    ui::BotWorker worker({"A", "B", "A"}, [&](core::LogFn log) {
        seen_list = core::emulatorlist().copy();
        flag_at_start = core::stop_key.load();
        log("one");
        log("two");
    });
    Recorder rec(worker);
    worker.start();
    ASSERT_TRUE(wait_until([&] { return rec.done == 1; }));
    EXPECT_EQ(seen_list, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(flag_at_start);
    EXPECT_EQ(rec.events, (std::vector<QString>{"one", "two", "<done>"}));
    EXPECT_TRUE(worker.wait(2000));
}

TEST_F(Worker, DoneWaitsForTheCycleThreadsAndPassesEndedOnesOfEarlierRuns) {
    auto old_release = make_release(true);
    held_thread(old_release)->join(2.0);  // an ended thread of an earlier run
    auto release = make_release();
    ui::BotWorker worker({"A"}, [&](core::LogFn) { held_thread(release); });
    Recorder rec(worker);
    worker.start();
    uitest::spin(300);
    EXPECT_EQ(rec.done, 0);
    release->store(true);
    EXPECT_TRUE(wait_until([&] { return rec.done == 1; }));
    worker.wait(2000);
}

TEST_F(Worker, AFailedStartLogsOneCrashLineAndStillWaitsForTheThreadsItStarted) {
    auto release = make_release();
    ui::BotWorker worker({"A", "B"}, [&](core::LogFn) {
        held_thread(release);
        held_thread(release);
        throw std::runtime_error("device list unreadable");
    });
    Recorder rec(worker);
    worker.start();
    ASSERT_TRUE(wait_until([&] { return !rec.events.empty(); }));
    uitest::spin(300);
    EXPECT_EQ(rec.events, std::vector<QString>{"Worker crashed during proxy init/call: device list unreadable"})
        << "the bot is not finished while its cycle threads run";
    for (const auto& t : core::threads().copy()) EXPECT_TRUE(t->running());
    release->store(true);
    EXPECT_TRUE(wait_until([&] { return rec.done == 1; }));
    EXPECT_EQ(rec.events.back(), "<done>");
    worker.wait(2000);
}

TEST_F(Worker, StopAllSetsTheFlagAndGivesEachThreadAtMostOneSecond) {
    ui::BotWorker idle({});
    idle.stop_all();  // no threads: returns at once
    EXPECT_TRUE(core::stop_key.load());

    core::stop_key.store(false);
    auto release = make_release();
    held_thread(release);
    held_thread(release);
    ui::BotWorker worker({"A"}, [](core::LogFn) {});
    const auto start = std::chrono::steady_clock::now();
    worker.stop_all();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 4.0);
    release->store(true);
}

TEST_F(Worker, TheLogFunctionOutlivesTheWorkerAndThenDropsLines) {
    // A cycle thread that keeps logging while the worker is destroyed.
    auto release = make_release();
    auto logged = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<core::ThreadHandle> cycle;
    {
        ui::BotWorker worker({"A"}, [&](core::LogFn log) {
            cycle = core::spawn_thread("cycle", [log, release, logged] {
                while (!release->load()) {
                    log("still here");
                    ++*logged;
                }
            });
        });
        Recorder rec(worker);
        worker.start();
        ASSERT_TRUE(wait_until([&] { return rec.done == 1 && logged->load() > 10; }));
        worker.wait(2000);
    }
    const int at_destruction = logged->load();
    ASSERT_TRUE(wait_until([&] { return logged->load() > at_destruction + 100; }));
    release->store(true);
    EXPECT_TRUE(cycle->join(5.0));
}

TEST_F(Worker, AnyRunningSeesAWorkerInTheBotsStart) {
    auto release = make_release();
    ui::BotWorker worker({"A"}, [release](core::LogFn) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    worker.start();
    EXPECT_TRUE(ui::BotWorker::any_running());
    release->store(true);
    EXPECT_TRUE(worker.wait(5000));
    EXPECT_FALSE(ui::BotWorker::any_running());
}
