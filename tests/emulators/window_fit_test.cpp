#include "emulators/window_fit.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "emu_support.h"
#include "support/adb/adb_fixture.h"

namespace {

using emulators::EmulatorWindows;
using emulators::resize_emulator_viewport;

struct FitFixture {
    // A player window with a render child; `area` is the child's client area.
    FitFixture(int outer_w, int outer_h, int area_w, int area_h) {
        top = desk.top(10, outer_w, outer_h);
        render = desk.child(top, "RenderWindow", area_w, area_h);
    }
    bool fit(int target_w = 960, int target_h = 540, core::CancelFn cancelled = core::never_cancelled()) {
        EmulatorWindows windows;
        return resize_emulator_viewport(windows, top, render, "emulator-5554",
                                        [this](const std::string& l) { log.push_back(l); }, cancelled, target_w,
                                        target_h);
    }
    std::string fit_error(int target_w = 960, int target_h = 540) {
        try {
            fit(target_w, target_h);
        } catch (const core::RuntimeError& e) {
            return e.what();
        }
        return "(no error)";
    }
    emutest::SimDesktopFixture desk;
    platform::WindowHandle top = 0;
    platform::WindowHandle render = 0;
    std::vector<std::string> log;
};

TEST(WindowFit, AWindowOfTheRightSizeIsLeftAlone) {
    FitFixture f(1000, 620, 960, 540);
    EXPECT_TRUE(f.fit());
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(f.desk.counting->resizes.empty());
    EXPECT_EQ(f.desk.clock->sleeps, std::vector<double>{0.4});
}

TEST(WindowFit, ResizesTheTopLevelWindowByTheDifference) {
    FitFixture f(1000, 620, 940, 500);
    EXPECT_TRUE(f.fit());
    EXPECT_EQ(f.log, std::vector<std::string>{
                         "emulator-5554: Window game area is 940x500. Resizing only the playable area to 960x540; "
                         "emulator chrome/sidebars are excluded."});
    EXPECT_EQ(f.desk.counting->resizes, (std::vector<std::pair<int, int>>{{1020, 660}}));
    EXPECT_EQ(f.desk.clock->sleeps, (std::vector<double>{0.4, 0.4}));  // none after the last attempt
}

TEST(WindowFit, PortraitTargetAndARestoredWindow) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) { w.iconic = true; });
    EXPECT_TRUE(f.fit(540, 960));
    EXPECT_EQ(f.desk.counting->show_commands, std::vector<int>{9});
    EXPECT_EQ(f.desk.counting->resizes, (std::vector<std::pair<int, int>>{{600, 1080}}));
}

// The window changes under the fit: a mismatch sets the stable count back.
TEST(WindowFit, OnlySuccessiveEqualMeasurementsCount) {
    FitFixture f(1000, 620, 960, 540);
    // Equal at attempt 1; by attempt 2 (0.4 s later) the player shrinks its view.
    f.desk.desktop.update_window(f.render, [&](auto& w) { w.pending.push_back({940, 500, f.desk.clock->now() + 0.2}); });
    EXPECT_TRUE(f.fit());
    EXPECT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.desk.counting->resizes.size(), 1u);
    EXPECT_EQ(f.desk.clock->sleeps.size(), 3u);  // equal, unequal, equal, equal: true at the fourth
}

// A window slower than the pause: the fit asks again with the same size and
// succeeds once both measurements after the change agree.
TEST(WindowFit, AWindowThatLagsBehindTheResize) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) { w.resize_lag = 0.6; });
    EXPECT_TRUE(f.fit());
    EXPECT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.desk.counting->resizes, (std::vector<std::pair<int, int>>{{1020, 660}, {1020, 660}}));
    EXPECT_EQ(f.desk.clock->sleeps.size(), 3u);
}

TEST(WindowFit, AnAreaThatNeverSettlesEndsWithTheRemainsSentence) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) { w.resizable = false; });
    EXPECT_EQ(f.fit_error(),
              "Emulator playable area remains 940x500; expected 960x540. Check that full-screen mode and the "
              "emulator's window-size lock are disabled.");
    EXPECT_EQ(f.desk.counting->resizes.size(), 10u);
    EXPECT_EQ(f.desk.clock->sleeps.size(), 10u);
    EXPECT_EQ(f.log.size(), 1u);
}

TEST(WindowFit, OuterSizesOutside100To8192AreRefused) {
    struct Case {
        int outer_w, outer_h, area_w, area_h;
        bool allowed;
    };
    // new = outer + target - area, target 960x540
    for (const auto& c : std::vector<Case>{{140, 620, 1000, 500, true},     // width 100
                                           {139, 620, 1000, 500, false},    // width 99
                                           {8192, 620, 960, 500, true},     // width 8192
                                           {8193, 620, 960, 500, false},    // width 8193
                                           {1000, 8232, 940, 580, true},    // height 8192
                                           {1000, 8233, 940, 580, false},   // height 8193
                                           {1000, 99, 940, 540 + 1, false}}) {  // height 98
        FitFixture f(c.outer_w, c.outer_h, c.area_w, c.area_h);
        f.desk.desktop.update_window(f.top, [](auto& w) { w.resizable = false; });
        const auto error = f.fit_error();
        if (c.allowed) {
            EXPECT_EQ(f.desk.counting->resizes.size(), 10u) << c.outer_w << "x" << c.outer_h;
        } else {
            EXPECT_EQ(error, "Unexpected emulator window measurements; resize cancelled");
            EXPECT_TRUE(f.desk.counting->resizes.empty());
        }
    }
}

TEST(WindowFit, AStopBeforeTheFirstAttemptMeasuresNothing) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) { w.zoomed = true; });
    EXPECT_FALSE(f.fit(960, 540, [] { return true; }));
    EXPECT_EQ(f.desk.counting->show_commands, std::vector<int>{9});  // restored all the same
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(f.desk.counting->resizes.empty());
}

// A player busy elsewhere comes back from the task bar late: the fit waits for
// it instead of sizing the window from its 160x24 task-bar measurements.
TEST(WindowFit, WaitsForAMinimisedWindowThatRestoresSlowly) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) {
        w.iconic = true;
        w.restore_lag = 1.5;
    });
    EXPECT_TRUE(f.fit());
    EXPECT_EQ(f.desk.counting->resizes, (std::vector<std::pair<int, int>>{{1020, 660}}));

    // A stop while waiting ends the wait at once, before anything is measured.
    FitFixture stopped(1000, 620, 940, 500);
    stopped.desk.desktop.update_window(stopped.top, [](auto& w) {
        w.iconic = true;
        w.restore_lag = 60;
    });
    const auto clock = stopped.desk.clock;
    EXPECT_FALSE(stopped.fit(960, 540, [clock] { return clock->now() > 1001.0; }));
    EXPECT_LT(clock->now(), 1001.2);
    EXPECT_TRUE(stopped.log.empty());
    EXPECT_TRUE(stopped.desk.counting->resizes.empty());

    // One that never comes back is measured after five seconds, and refused.
    FitFixture stuck(1000, 620, 940, 500);
    stuck.desk.desktop.update_window(stuck.top, [](auto& w) {
        w.iconic = true;
        w.restore_lag = 60;
    });
    EXPECT_EQ(stuck.fit_error(), "Unexpected emulator window measurements; resize cancelled");
    double waited = 0;
    for (const double s : stuck.desk.clock->sleeps) waited += s;
    EXPECT_NEAR(waited, 0.5 + 5.0, 0.11);  // the restore's pause, then the bounded wait
}

// A restore seen half-way from another process: the window is no longer
// iconic but still has the task-bar rectangle and no client area (the two
// change one after the other; seen under wine on a busy machine).
class HalfRestored : public emutest::CountingWindows {
public:
    HalfRestored(std::shared_ptr<platform::WindowSystem> inner, platform::WindowHandle top, double until)
        : CountingWindows(std::move(inner)), top_(top), until_(until) {}
    bool GetClientRect(platform::WindowHandle w, platform::Rect* r) override {
        if (w != top_ || core::clock()->now() >= until_) return CountingWindows::GetClientRect(w, r);
        *r = platform::Rect{};
        return true;
    }
    bool GetWindowRect(platform::WindowHandle w, platform::Rect* r) override {
        if (w != top_ || core::clock()->now() >= until_) return CountingWindows::GetWindowRect(w, r);
        *r = platform::Rect{-32000, -32000, -31840, -31976};
        return true;
    }

private:
    platform::WindowHandle top_;
    double until_;
};

TEST(WindowFit, WaitsUntilARestoredWindowHasItsClientAreaBack) {
    FitFixture f(1000, 620, 940, 500);
    auto half = std::make_shared<HalfRestored>(std::make_shared<platform::sim::SimulatedWindowSystem>(f.desk.desktop.file()),
                                               f.top, f.desk.clock->now() + 1.0);
    platform::set_window_system(half);
    EXPECT_TRUE(f.fit());
    EXPECT_EQ(half->resizes, (std::vector<std::pair<int, int>>{{1020, 660}}));
}

// A screen too small for the portrait game area: the window keeps to the
// screen, the area never reaches the target, and the fit says so.
TEST(WindowFit, AScreenTooSmallForTheTargetEndsWithTheRemainsSentence) {
    FitFixture f(600, 1000, 540, 900);
    f.desk.desktop.modify([](platform::sim::DesktopState& s) { s.screen = {1366, 768}; });
    EXPECT_EQ(f.fit_error(540, 960),
              "Emulator playable area remains 540x684; expected 540x960. Check that full-screen mode and the "
              "emulator's window-size lock are disabled.");
    EXPECT_EQ(f.desk.counting->resizes.size(), 10u);
}

TEST(WindowFit, AResizeTheSystemRefusesIsAnOsError) {
    FitFixture f(1000, 620, 940, 500);
    f.desk.desktop.update_window(f.top, [](auto& w) { w.resize_error = 5; });
    EXPECT_THROW(f.fit(), core::OsError);
}

// The whole fit through the window search and a real screenshot over adb.
struct EnsureFixture {
    EnsureFixture()
        : device(server, [] {
              testsupport::SimDevice::Options o;
              o.physical_size = "540x960";
              return o;
          }()) {
        programs.add("powershell.exe", "exit 1\n");
        programs.add("netstat.exe", "echo '  TCP  127.0.0.1:" + std::to_string(device.port()) +
                                        "  0.0.0.0:0  LISTENING  77'\n");
    }
    bool ensure(core::CancelFn cancelled = nullptr) {
        return emulators::ensure_emulator_window_size(device.serial(), [this](const std::string& l) { log.push_back(l); },
                                                      cancelled);
    }
    testsupport::AdbServer server;
    testsupport::SimDevice device;
    emutest::FakePrograms programs;
    emutest::SimDesktopFixture desk;
    testsupport::ScopedEnv no_console{"LDPLAYER_CONSOLE", std::nullopt};
    std::vector<std::string> log;
};

TEST(EnsureWindowSize, FitsToTheScreenshotAndReportsFailures) {
    EnsureFixture f;
    const auto before = platform::sim::SimulatedWindowSystem::thread_dpi_context();

    // No window yet: the search's sentence, and no screenshot is taken.
    EXPECT_FALSE(f.ensure());
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0], f.device.serial() + ": Window resize failed: Could not uniquely identify the emulator render "
                                            "window for " + f.device.serial() +
                            " (matched 0 windows; processes [77]; child windows: none). Keep the emulator open in "
                            "windowed mode and try again.. Bot not started for this instance.");
    for (const auto& line : f.device.trace_lines()) EXPECT_EQ(line.find("screencap"), std::string::npos) << line;

    const auto top = f.desk.top(77, 600, 1000);
    const auto render = f.desk.child(top, "plrNativeInputWindowClass", 500, 900);
    const auto k = emulators::emulator_kind_and_target(f.device.serial());
    EXPECT_EQ(k.kind, "bluestacks");
    EXPECT_EQ(k.target, (emulators::TargetSize{540, 960}));
    EXPECT_EQ(k.top, top);
    EXPECT_EQ(k.render, render);
    EXPECT_EQ(emulators::target_resolution_string(f.device.serial()),
              (std::pair<std::string, std::string>{"bluestacks", "540x960"}));

    f.log.clear();
    EXPECT_TRUE(f.ensure());
    EXPECT_EQ(f.desk.counting->resizes, (std::vector<std::pair<int, int>>{{640, 1060}}));
    EXPECT_EQ(f.log.size(), 1u);
    EXPECT_EQ(platform::sim::SimulatedWindowSystem::thread_dpi_context(), before);

    // A stop before the start does nothing at all.
    f.log.clear();
    EXPECT_FALSE(f.ensure([] { return true; }));
    EXPECT_TRUE(f.log.empty());

    // An area that never settles: the remains sentence, logged.
    f.desk.desktop.update_window(render, [](auto& w) { w.follow_parent = false; w.width = 530; });
    EXPECT_FALSE(f.ensure());
    EXPECT_EQ(f.log.back(), f.device.serial() +
                                ": Window resize failed: Emulator playable area remains 530x960; expected 540x960. "
                                "Check that full-screen mode and the emulator's window-size lock are disabled.. Bot "
                                "not started for this instance.");
}

}  // namespace
