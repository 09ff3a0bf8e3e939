// The bot's start against a private adb server and simulated devices; the
// preparation and display checks are replaced where a case needs them to
// answer otherwise.
#include <gtest/gtest.h>

#include <atomic>

#include "bot/bot.h"
#include "bot_support.h"
#include "game_device.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "support/adb/adb_fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct BotStart : ::testing::Test {
    testsupport::AdbServer server;
    testsupport::SimDevice a{server};
    testsupport::SimDevice b{server};
    std::shared_ptr<bottest::VirtualClock> clock = std::make_shared<bottest::VirtualClock>();
    core::ScopedClock scoped{clock};
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });
    std::vector<std::string> calls;  // "prepare S", "resolution S", "frame S", "fit S", "sizes S"
    std::mutex calls_mutex;

    BotStart() {
        bottest::prepare_game_dir(server.workdir());
        core::reset_run_state_for_tests();
        // Every emulator ready and its display as the routines need it.
        bot::StartServices s;
        s.prepare = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
            call("prepare " + serial);
            return core::PrepareOutcome(serial);
        };
        s.ensure_resolution = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
            call("resolution " + serial);
            return true;
        };
        s.frame_size = [this](const std::string& serial) {
            call("frame " + serial);
            return std::string("540x960");
        };
        s.fit_window = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
            call("fit " + serial);
            return true;
        };
        s.display_sizes = [this](const std::string& serial) {
            call("sizes " + serial);
            return std::vector<std::string>{"540x960", "540x960", "540x960"};
        };
        s.sizes_allowed = bot::default_start_services().sizes_allowed;
        services = s;
    }
    ~BotStart() override {
        bottest::end_run();
        core::reset_run_state_for_tests();
    }
    void call(const std::string& c) {
        std::lock_guard lock(calls_mutex);
        calls.push_back(c);
    }
    void begin(const std::vector<std::string>& serials) {
        core::emulatorlist().replace(serials);
        bot->set_start_services(services);
        bot->begin();
    }
    std::vector<std::string> connected() const {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.rfind("Connected to: ", 0) == 0) out.push_back(l.substr(14));
        return out;
    }

    bot::StartServices services;
};

TEST_F(BotStart, PreparesThenVerifiesAndStartsEachEmulatorOnce) {
    const auto A = a.serial(), B = b.serial();
    core::emulatorlist().replace({A, B});
    core::emulatorlist().append(A);  // a list filled without the worker's care
    bot->set_start_services(services);
    bot->begin();
    EXPECT_EQ(calls, (Lines{"prepare " + A, "prepare " + B, "resolution " + A, "frame " + A, "fit " + A, "sizes " + A,
                            "frame " + A, "resolution " + B, "frame " + B, "fit " + B, "sizes " + B, "frame " + B}));
    EXPECT_EQ(connected(), (Lines{A, B}));
    EXPECT_EQ(core::startedemulators().copy(), (Lines{A, B}));
    EXPECT_EQ(core::threads().copy().size(), 2u);
    // Each cycle reads its options (none stored: only screen checks) and runs.
    EXPECT_TRUE(bottest::eventually([&] { return log.count(" Started...") == 2; }));
    EXPECT_TRUE(bottest::eventually([&] { return log.count(" - Sleeping 0 minutes") >= 2; }));
}

TEST_F(BotStart, SkipsRunningAndUnconnectedEmulators) {
    core::startedemulators().append(a.serial());
    begin({a.serial(), "emulator-5584", b.serial()});
    EXPECT_EQ(log.lines()[0], a.serial() + ": Bot is already running.");
    EXPECT_EQ(log.lines()[1], "emulator-5584: Emulator is not connected. Load Emulators and try again.");
    EXPECT_EQ(connected(), (Lines{b.serial()}));
    EXPECT_EQ(calls.front(), "prepare " + b.serial());
    EXPECT_EQ(core::threads().copy().size(), 1u);
}

TEST_F(BotStart, RestartMarkerEndsTheAttemptWithoutStartingAnyone) {
    testsupport::SimDevice c(server);
    services.prepare = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
        call("prepare " + serial);
        return serial == b.serial() ? core::PrepareOutcome(core::EMULATOR_RESTARTED_STOP_START)
                                    : core::PrepareOutcome(serial);
    };
    begin({a.serial(), b.serial(), c.serial()});
    EXPECT_EQ(calls, (Lines{"prepare " + a.serial(), "prepare " + b.serial()}));
    EXPECT_EQ(log.lines(), (Lines{b.serial() +
                                  ": Start attempt ended after emulator settings preparation. No new bot workers were "
                                  "started. Open the game, wait until it is fully loaded, then press Start Bot again."}));
    EXPECT_TRUE(core::threads().copy().empty());
    EXPECT_TRUE(core::startedemulators().copy().empty());
}

TEST_F(BotStart, PreparationThatAnswersNothingSkipsTheEmulator) {
    services.prepare = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
        call("prepare " + serial);
        return serial == a.serial() ? core::PrepareOutcome() : core::PrepareOutcome(serial);
    };
    begin({a.serial(), b.serial()});
    EXPECT_EQ(connected(), (Lines{b.serial()}));
    EXPECT_EQ(log.count(a.serial()), 0);  // skipped without a line
}

TEST_F(BotStart, StopDuringThePreparationSeenByItsStopTest) {
    services.prepare = [this](const std::string& serial, const core::LogFn&, const core::CancelFn& cancelled) {
        call("prepare " + serial);
        EXPECT_FALSE(cancelled());
        core::stopprogram();  // Stop pressed while the emulator is prepared
        EXPECT_TRUE(cancelled());
        return core::PrepareOutcome(serial);
    };
    begin({a.serial(), b.serial()});
    EXPECT_EQ(calls, (Lines{"prepare " + a.serial()}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(core::threads().copy().empty());
}

TEST_F(BotStart, StopBetweenTwoThreadStarts) {
    log.on_line = [](const std::string& line) {
        if (line.rfind("Connected to: ", 0) == 0) core::stopprogram();
    };
    begin({a.serial(), b.serial()});
    EXPECT_EQ(connected(), (Lines{a.serial()}));
    EXPECT_EQ(calls.back(), "frame " + a.serial());
    // The thread that was started ends at its next stop check.
    ASSERT_EQ(core::threads().copy().size(), 1u);
    EXPECT_TRUE(core::threads().copy().front()->join(10));
}

TEST_F(BotStart, DisplayChecksSkipOneEmulatorAndGoOn) {
    struct Case {
        std::string name;
        std::function<void(bot::StartServices&, const std::string&)> change;
        std::string line;  // logged for the first emulator; empty: nothing
    };
    const std::vector<Case> cases{
        {"resolution not allowed",
         [](bot::StartServices& s, const std::string& first) {
             s.ensure_resolution = [first](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
                 return serial != first;
             };
         },
         ""},
        {"screenshot size unreadable",
         [](bot::StartServices& s, const std::string& first) {
             s.frame_size = [first](const std::string& serial) -> std::string {
                 if (serial == first) throw core::RuntimeError("ADB did not return a valid PNG screenshot");
                 return "540x960";
             };
         },
         ": Cannot read screenshot dimensions: ADB did not return a valid PNG screenshot"},
        {"window not fitted",
         [](bot::StartServices& s, const std::string& first) {
             s.fit_window = [first](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
                 return serial != first;
             };
         },
         ""},
        {"display turned during the fit",
         [](bot::StartServices& s, const std::string& first) {
             auto reads = std::make_shared<int>(0);
             s.frame_size = [first, reads](const std::string& serial) {
                 return serial == first && ++*reads > 1 ? std::string("960x540") : std::string("540x960");
             };
         },
         ": Resolution changed during window resizing; expected 540x960. Check emulator display/orientation settings "
         "and press Start again."},
        {"sizes no longer allowed",
         [](bot::StartServices& s, const std::string& first) {
             s.display_sizes = [first](const std::string& serial) {
                 return std::vector<std::string>{"540x960", serial == first ? "1280x720" : "540x960", "540x960"};
             };
         },
         ": Resolution changed during window resizing; expected 540x960. Check emulator display/orientation settings "
         "and press Start again."},
        {"final check failed",
         [](bot::StartServices& s, const std::string& first) {
             s.display_sizes = [first](const std::string& serial) -> std::vector<std::string> {
                 if (serial == first) throw core::ExternalProgramError(core::ExternalProgramError::Kind::Timeout, "adb timed out");
                 return {"540x960", "540x960", "540x960"};
             };
         },
         ": Final display verification failed: adb timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::stop_key.store(false);
        core::startedemulators().clear();
        const size_t before = log.lines().size();
        auto s = services;
        c.change(s, a.serial());
        bot->set_start_services(s);
        core::emulatorlist().replace({a.serial(), b.serial()});
        bot->begin();
        const auto lines = log.lines();
        const Lines mine(lines.begin() + static_cast<long>(before), lines.end());
        Lines expected;
        if (!c.line.empty()) expected.push_back(a.serial() + c.line);
        expected.push_back("Connected to: " + b.serial());
        Lines start_lines;
        for (const auto& l : mine)
            if (l.find(" Started...") == std::string::npos && l.find(" - Sleeping") == std::string::npos)
                start_lines.push_back(l);
        EXPECT_EQ(start_lines, expected);
        EXPECT_EQ(core::startedemulators().copy(), (Lines{b.serial()}));
        core::stopprogram();
    }
}

TEST_F(BotStart, DeviceGoneAfterPreparation) {
    services.prepare = [this](const std::string& serial, const core::LogFn&, const core::CancelFn&) {
        if (serial == a.serial()) server.adb({"disconnect", serial});
        return core::PrepareOutcome(serial);
    };
    begin({a.serial(), b.serial()});
    EXPECT_EQ(log.lines().front(), a.serial() + ": Device is not connected after preparation. Load Emulators again.");
    EXPECT_EQ(connected(), (Lines{b.serial()}));
}

TEST_F(BotStart, EmptyListDoesNothing) {
    begin({});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(core::threads().copy().empty());
}

// A cycle that fails says so with its serial and frees the serial.
TEST_F(BotStart, ACycleThatFailsEndsAndLeavesStartedemulators) {
    std::filesystem::remove(server.workdir() / "images" / "xclose.png");
    begin({a.serial()});
    ASSERT_TRUE(bottest::eventually([&] { return log.count(" - Bot stopped after an error: ") == 1; }));
    EXPECT_EQ(log.lines().back(), a.serial() + " - Bot stopped after an error: images/xclose.png");
    EXPECT_TRUE(core::startedemulators().copy().empty());
    EXPECT_TRUE(core::threads().copy().front()->join(10));
}

// Stop reaches a request under way: the device never answers the tap, and the
// cycle ends as at any stop instead of at the request's own bound (10 s).
TEST_F(BotStart, StopEndsTheCycleWhileADeviceRequestHangs) {
    testsupport::SimDevice game(server, bottest::playing("game.json"));
    game.set("fault-match", "input tap");
    game.set("hang", "1");
    begin({game.serial()});
    ASSERT_EQ(core::threads().copy().size(), 1u);
    ASSERT_TRUE(bottest::eventually([&] {
        for (const auto& line : game.trace_lines())
            if (line.rfind("input tap ", 0) == 0) return true;  // the tap reached the device
        return false;
    }));
    core::stopprogram();
    EXPECT_TRUE(core::threads().copy().front()->join(5));
    EXPECT_EQ(log.count(" - Bot stopped after an error"), 0);
}

// A screenshot that claims a huge size ends that emulator's cycle with its
// line; the other emulator goes on.
TEST_F(BotStart, AScreenshotTooLargeEndsOnlyThatCycle) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "huge.png",
                            testsupport::png_claiming(testsupport::generated_png(40, 30), 20000, 20000));
    testsupport::SimDevice huge(server, {.screen = dir / "huge.png"});
    begin({huge.serial(), a.serial()});
    ASSERT_TRUE(bottest::eventually([&] { return log.count(" - Bot stopped after an error: ") == 1; }));
    EXPECT_EQ(log.count(huge.serial() +
                        " - Bot stopped after an error: The screenshot is 20000x20000 pixels, larger than the 8192 "
                        "pixels a side and 40 megapixels an image may have."),
              1);
    EXPECT_EQ(core::startedemulators().copy(), (Lines{a.serial()}));
    const int cycles = log.count(a.serial() + " - Sleeping 0 minutes");
    EXPECT_TRUE(bottest::eventually([&] { return log.count(a.serial() + " - Sleeping 0 minutes") > cycles; }));
}

}  // namespace

// No server to reach: one line, nothing else.
TEST(BotStartWithoutServer, CannotStartBot) {
    testsupport::AdbServer server(testsupport::AdbServer::Options{.start = false});
    std::filesystem::remove(server.workdir() / "platform-tools" / "adb");
    core::reset_run_state_for_tests();
    core::ScopedClock clock(std::make_shared<bottest::VirtualClock>());
    bottest::LogLines log;
    auto bot = bot::Bot::create([&](const std::string& l) { log(l); });
    core::emulatorlist().replace({"127.0.0.1:5701"});
    bot->begin();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Cannot start bot: ", 0), 0u) << log.lines()[0];
    EXPECT_TRUE(core::threads().copy().empty());
}
