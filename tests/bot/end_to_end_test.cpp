// The whole bot through a private adb server: simulated devices playing the
// scripted game, seen as running emulators by the window search and fit.
#include <gtest/gtest.h>

#include <chrono>

#include "bot/bot.h"
#include "bot_support.h"
#include "game_device.h"
#include "core/run_state.h"
#include "support/adb/adb_fixture.h"
#include "support/emulators/emulator_desktop.h"

namespace {

using Lines = std::vector<std::string>;
using testsupport::SimDevice;

using bottest::playing;

struct BotEndToEnd : ::testing::Test {
    testsupport::AdbServer server;
    testsupport::EmulatorDesktop desktop;
    bottest::LogLines log;

    BotEndToEnd() {
        bottest::prepare_game_dir(server.workdir());
        core::reset_run_state_for_tests();
    }
    ~BotEndToEnd() override {
        bottest::end_run();
        core::reset_run_state_for_tests();
    }
    // As the worker starts a run.
    std::shared_ptr<bot::Bot> start(const Lines& serials) {
        core::emulatorlist().replace(serials);
        core::stop_key.store(false);
        auto bot = bot::Bot::create([this](const std::string& l) { log(l); });
        bot->begin();
        return bot;
    }
    Lines routine_lines(const std::string& serial) const {
        Lines out;
        for (const auto& l : log.lines())
            if (l.find(serial) != std::string::npos && l.find("Stamina: ") == std::string::npos &&
                l.find("Marches currently") == std::string::npos)
                out.push_back(l);
        return out;
    }
};

// One emulator, every switch on: the start prepares it (a portrait display is
// accepted with a warning), verifies its display, fits its window, and one
// whole cycle reaches the game in the cycle's order.
TEST_F(BotEndToEnd, OneWholeCycle) {
    core::ScopedClock clock(std::make_shared<bottest::VirtualClock>());
    SimDevice phone(server, playing("game.json"));
    const auto player = desktop.add_emulator(phone.port());
    const std::string s = phone.serial();
    bottest::store_all_switches_on(s);
    log.on_line = [](const std::string& line) {
        if (line.find(" - Sleeping ") != std::string::npos) core::stop_key.store(true);
    };
    start({s});
    ASSERT_EQ(core::threads().copy().size(), 1u);
    // A bound for a machine so busy that the cycle crawls (a sanitizer build
    // beside other suites); it ends in about a minute otherwise.
    ASSERT_TRUE(core::threads().copy().front()->join(500));

    EXPECT_EQ(desktop.render_size(player), "540x960");  // fitted to the portrait screenshot
    // "Connected to: " comes from the start, " Started..." from the thread it
    // started: either may come first.
    auto lines = routine_lines(s);
    EXPECT_TRUE(bottest::in_order(lines, {s + ": Window game area", "Connected to: " + s}));
    const auto connected = std::find(lines.begin(), lines.end(), "Connected to: " + s);
    ASSERT_NE(connected, lines.end());
    lines.erase(connected);
    EXPECT_EQ(lines,
              (Lines{s + ": Warning: 540x960 is accepted and its display settings will be left unchanged. The bot "
                         "may work, but if it does not work correctly, try 960x540 instead.",
                     s + ": Resolution verified: 540x960 (native: 540x960).",
                     s + ": Window game area is 960x540. Resizing only the playable area to 540x960; emulator "
                         "chrome/sidebars are excluded.",
                     s + " Started...", s + " - Pressing Help",
                     s + " - Spending Stamina / Attacking Monsters", s + " - Gathering",
                     s + " - Collecting VIP Daily Rewards.", s + " - Checking if ready to train troops.",
                     s + " - Collecting Idle Rewards.", s + " - Checking if there's any Alliance Gifts to collect.",
                     s + " - Checking if there's any rewards to be collected.",
                     s + " - Sleeping 0 minutes before next cycle..."}));
    EXPECT_EQ(bottest::label_trace(phone.trace_lines(), bottest::game("news")), bottest::one_cycle_with_everything());
    EXPECT_EQ(phone.trace_lines().back(), "screen city");
}

// Two emulators with their own options; one dies mid-cycle (after starting a
// hunting cool-down): its thread says why and frees its serial, the other
// goes on. Stop then ends every thread, the cool-down too, at once.
TEST_F(BotEndToEnd, TwoEmulatorsOneDies) {
    // Fast enough for whole cycles, slow enough that the hour of the cool-down
    // (12 minutes here) outlasts the test on a slow machine.
    core::ScopedClock clock(std::make_shared<core::ScaledClock>(5));
    SimDevice healthy(server, playing("game.json"));
    SimDevice dying(server, playing("dies.json"));
    desktop.add_emulator(healthy.port());
    desktop.add_emulator(dying.port(), 540, 960);
    const auto H = healthy.serial(), D = dying.serial();
    bottest::store_record(H, {{"alliancehelps", 1}, {"stoneoption", 1}});
    bottest::store_record(D, {{"darklings", 1}, {"breadoption", 1}});

    start({H, D});
    EXPECT_EQ(log.count("Connected to: "), 2);
    ASSERT_TRUE(bottest::eventually([&] { return log.count(D + " - Bot stopped after an error: ") == 1; }));
    EXPECT_EQ(log.count(D + " - Not enough Stamina to hunt Monsters. (10 Needed)"), 1);
    EXPECT_EQ(core::startedemulators().copy(), (Lines{H}));
    EXPECT_EQ(dying.trace_lines().back(), "exit");

    // The other emulator keeps cycling with its own options.
    const int sleeps = log.count(H + " - Sleeping 0 minutes");
    ASSERT_TRUE(bottest::eventually([&] { return log.count(H + " - Sleeping 0 minutes") >= sleeps + 2; }));
    // Whole cycles only: the next one may have begun meanwhile.
    const auto lines = log.lines();
    const auto last_sleep = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& l) {
        return l.find(H + " - Sleeping 0 minutes") != std::string::npos;
    });
    const auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), last_sleep.base(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count(H + " - Gathering"), count(H + " - Pressing Help"));
    EXPECT_EQ(count(H + " - Spending Stamina"), 0);
    const auto trace = bottest::label_trace(healthy.trace_lines(), bottest::game("news"));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "tap 435 616"), trace.end());  // herbs

    // Three threads: two cycles (one ended) and the cool-down, which Stop
    // ends at once; the cycle ends once its current step is done.
    const auto threads = core::threads().copy();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(std::count_if(threads.begin(), threads.end(), [](const auto& t) { return t->running(); }), 2);
    ASSERT_EQ(threads.back()->name(), "cool-down " + D);
    const auto stop = std::chrono::steady_clock::now();
    core::stopprogram();
    EXPECT_TRUE(threads.back()->join(5));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(2500));
    for (const auto& t : threads) EXPECT_TRUE(t->join(300));
}

// The bot object and its log sink outlive whoever started them: the cycle
// threads hold what they use.
TEST_F(BotEndToEnd, ThreadsOutliveTheirStarter) {
    core::ScopedClock clock(std::make_shared<bottest::VirtualClock>());
    SimDevice phone(server, playing("game.json"));
    desktop.add_emulator(phone.port());
    bottest::store_record(phone.serial(), {{"alliancehelps", 1}});
    auto lines = std::make_shared<bottest::LogLines>();
    {
        core::emulatorlist().replace({phone.serial()});
        auto bot = bot::Bot::create([lines](const std::string& l) { (*lines)(l); });
        bot->begin();
    }  // the starter's references are gone
    std::weak_ptr<bottest::LogLines> sink = lines;
    lines.reset();
    ASSERT_TRUE(bottest::eventually([&] { return sink.lock() && sink.lock()->count(" - Sleeping 0 minutes") >= 2; }));
    bottest::end_run();
    EXPECT_TRUE(bottest::eventually([&] { return sink.expired(); }));  // released with the thread
}

// veradin-probe run-bot, as the worker would start a run, from the shell.
TEST_F(BotEndToEnd, ProbeRunBot) {
    SimDevice phone(server, playing("game.json"));
    desktop.add_emulator(phone.port());
    const std::string s = phone.serial();
    bottest::store_record(s, {{"alliancehelps", 1}});
    auto env = server.environment();
    for (const auto& e : desktop.environment()) env.push_back(e);
    const auto r = testsupport::run(testsupport::binary("veradin-probe"), {"run-bot", "10"}, server.workdir(), env, 120);
    // 0: every thread ended within the probe's own bound after its Stop.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(r.seconds, 10);
    Lines out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    // The cycle started with the stored options, however far a slow machine
    // gets in ten seconds.
    EXPECT_TRUE(bottest::in_order(out, {"Connected to: " + s})) << r.out;
    EXPECT_TRUE(bottest::in_order(out, {"\"alliancehelps\": 1", s + " Started..."})) << r.out;
}

}  // namespace
