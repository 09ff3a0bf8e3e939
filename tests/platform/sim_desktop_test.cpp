/*
 * Checks the simulated desktop mostly through the same calls a program would make on Windows. A
 * test usually puts windows into a JSON file with sim::Desktop, then acts and measures through a
 * SimulatedWindowSystem on that file, so what one object writes the other must see. Each test has
 * a temporary folder of its own. The error code, the thread's DPI context and the environment
 * variable live outside that folder, so tests that depend on them set or restore them. Tests about
 * lag install a StepClock first, so no real time passes.
 */
#include "platform/sim_desktop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "support/testsupport.h"

namespace {

using namespace platform;
using testsupport::TempDir;

// The default frame takes 8 + 8 from the width and 31 + 8 from the height: a 1000x620 window has a
// client area of 984x581. Passing {} gives a window without borders, whose client area equals its
// outer size.
sim::Window top_window(const std::string& cls, int w, int h, sim::Frame frame = {8, 31, 8, 8}) {
    sim::Window win;
    win.pid = 4242;
    win.class_name = cls;
    win.width = w;
    win.height = h;
    win.frame = frame;
    return win;
}

// The parent must already be on the desktop, since its handle comes from add_window. Tests rely on
// the child following its parent's size unless they clear follow_parent.
sim::Window child_of(WindowHandle parent, const std::string& cls, int w, int h) {
    sim::Window win;
    win.pid = 4242;
    win.parent = parent;
    win.class_name = cls;
    win.width = w;
    win.height = h;
    return win;
}

// Returning true keeps the enumeration going; the result holds the handles in the order they were
// reported, which the order test compares.
std::vector<WindowHandle> children(WindowSystem& ws, WindowHandle parent) {
    std::vector<WindowHandle> out;
    ws.EnumChildWindows(parent, [&](WindowHandle h) {
        out.push_back(h);
        return true;
    });
    return out;
}

// EXPECT is used because ASSERT needs a function that returns void. A failed query is recorded and
// the test goes on.
Rect client(WindowSystem& ws, WindowHandle h) {
    Rect r;
    EXPECT_TRUE(ws.GetClientRect(h, &r));
    return r;
}

TEST(SimDesktop, NoFileIsAnEmptyDesktopAndQueriesFailSoftly) {
    TempDir dir;
    sim::SimulatedWindowSystem ws(dir / "absent.json");
    int count = 0;
    // The comma expression counts the window and still returns true. Enumerating an empty desktop
    // is a success, while queries on an unknown handle fail.
    EXPECT_TRUE(ws.EnumWindows([&](WindowHandle) { return ++count, true; }));
    EXPECT_EQ(count, 0);
    Rect r;
    EXPECT_FALSE(ws.GetClientRect(0x10010, &r));
    EXPECT_EQ(last_error(), ERROR_INVALID_WINDOW_HANDLE_CODE);
    // 77 is a marker: a failed query must return 0 and leave the caller's variable as it was.
    std::uint32_t pid = 77;
    EXPECT_EQ(ws.GetWindowThreadProcessId(0x10010, &pid), 0u);
    EXPECT_EQ(pid, 77u);
    EXPECT_EQ(ws.GetClassNameW(0x10010, 512), "");
    EXPECT_FALSE(ws.SetWindowPos(0x10010, 0, 0, 0, 10, 10, 0));
    EXPECT_FALSE(ws.PostMessageW(0x10010, WM_CLOSE_MESSAGE, 0, 0));
}

// Broken JSON must not throw out of a window call; it counts as a desktop without windows.
TEST(SimDesktop, UnreadableFileIsAnEmptyDesktop) {
    TempDir dir;
    testsupport::write_file(dir / "desk.json", "{ not json");
    sim::SimulatedWindowSystem ws(dir / "desk.json");
    int count = 0;
    ws.EnumWindows([&](WindowHandle) { return ++count, true; });
    EXPECT_EQ(count, 0);
}

TEST(SimDesktop, EnumeratesTopLevelInOrderAndDescendantsDepthFirst) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    const auto a = d.add_window(top_window("A", 100, 100));
    const auto b = d.add_window(top_window("B", 100, 100));
    const auto a1 = d.add_window(child_of(a, "a1", 10, 10));
    const auto a2 = d.add_window(child_of(a, "a2", 10, 10));
    // Added last but expected second among the descendants of a: the walk goes down into a1 before
    // it moves on to a2. Order of creation decides only between siblings.
    const auto a11 = d.add_window(child_of(a1, "a11", 5, 5));
    sim::SimulatedWindowSystem ws(d.file());
    std::vector<WindowHandle> tops;
    ws.EnumWindows([&](WindowHandle h) { return tops.push_back(h), true; });
    EXPECT_EQ(tops, (std::vector<WindowHandle>{a, b}));
    EXPECT_EQ(children(ws, a), (std::vector<WindowHandle>{a1, a11, a2}));
    EXPECT_TRUE(children(ws, b).empty());
    // From a11 the root is two levels up and the parent one, so the two flags must give different
    // windows.
    EXPECT_EQ(ws.GetAncestor(a11, GA_ROOT_FLAG), a);
    EXPECT_EQ(ws.GetAncestor(a11, GA_PARENT_FLAG), a1);
}

TEST(SimDesktop, VisibilityFollowsAncestors) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    auto hidden = top_window("H", 100, 100);
    hidden.visible = false;
    const auto h = d.add_window(hidden);
    // The child's own visible flag is never touched in this test. It reads as hidden only because
    // its parent is, and showing the parent is enough to make it visible.
    const auto c = d.add_window(child_of(h, "c", 10, 10));
    sim::SimulatedWindowSystem ws(d.file());
    EXPECT_FALSE(ws.IsWindowVisible(h));
    EXPECT_FALSE(ws.IsWindowVisible(c));
    ws.ShowWindowAsync(h, SW_SHOW_CMD);
    EXPECT_TRUE(ws.IsWindowVisible(c));
}

TEST(SimDesktop, ClientAreaExcludesFrameAndChildrenFollowTheirParent) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    const auto top = d.add_window(top_window("Player", 1000, 620));
    const auto render = d.add_window(child_of(top, "RenderWindow", 940, 500));
    auto fixed = child_of(top, "Toolbar", 40, 581);
    // Stands for a bar of fixed width: it must keep its 40 when the parent grows, unlike the
    // render window beside it.
    fixed.follow_parent = false;
    const auto bar = d.add_window(fixed);
    sim::SimulatedWindowSystem ws(d.file());
    Rect r = client(ws, top);
    EXPECT_EQ(r.right - r.left, 984);
    EXPECT_EQ(r.bottom - r.top, 581);

    // The top window grows by 20 and 40, so the render window goes from 940x500 to 960x540. A
    // following child changes by the same amount as its parent's client area and is not scaled.
    ASSERT_TRUE(ws.SetWindowPos(top, 0, 0, 0, 1020, 660, 0x4016));
    r = client(ws, render);
    EXPECT_EQ(r.right, 960);
    EXPECT_EQ(r.bottom, 540);
    r = client(ws, bar);
    EXPECT_EQ(r.right, 40);
    Rect outer;
    ASSERT_TRUE(ws.GetWindowRect(top, &outer));
    EXPECT_EQ(outer.right - outer.left, 1020);
    EXPECT_EQ(outer.bottom - outer.top, 660);
}

// Program time that moves only when the program sleeps.
class StepClock : public core::Clock {
public:
    double now() override { return t_; }
    // Returns at once and only moves the clock, so the lag tests step through their waits without
    // delay.
    void sleep(double seconds) override { t_ += seconds; }

private:
    double t_ = 1000;
};

TEST(SimDesktop, ALaggingWindowKeepsItsOldSizeForItsLag) {
    auto clock = std::make_shared<StepClock>();
    // Has to be in place before the first resize, because the lag is measured on the program's
    // clock.
    core::ScopedClock scoped(clock);
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    auto lagging = top_window("Player", 1000, 620, {});
    lagging.resize_lag = 0.5;
    const auto top = d.add_window(lagging);
    sim::SimulatedWindowSystem ws(d.file());
    ASSERT_TRUE(ws.SetWindowPos(top, 0, 0, 0, 800, 600, 0x4016));
    // Each request keeps its own due time. The first is made at 0 and due at 0.5; the second is
    // made at 0.3 and due at 0.8. So the width reads 1000 at 0.3, 800 at 0.5 and 700 at 0.8.
    clock->sleep(0.3);
    ASSERT_TRUE(ws.SetWindowPos(top, 0, 0, 0, 700, 500, 0x4016));
    EXPECT_EQ(client(ws, top).right, 1000);
    clock->sleep(0.2);
    EXPECT_EQ(client(ws, top).right, 800);  // the first request shows first
    clock->sleep(0.3);
    EXPECT_EQ(client(ws, top).right, 700);
    EXPECT_EQ(client(ws, top).bottom, 500);
    // A change that has taken effect leaves the queue, so it cannot be applied again later.
    EXPECT_TRUE(d.read().windows.front().pending.empty());
}

TEST(SimDesktop, RefusedAndIgnoredResizes) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    auto locked = top_window("Locked", 500, 400, {});
    locked.resizable = false;
    auto failing = top_window("Failing", 500, 400, {});
    failing.resize_error = ERROR_ACCESS_DENIED_CODE;
    const auto l = d.add_window(locked);
    const auto f = d.add_window(failing);
    sim::SimulatedWindowSystem ws(d.file());
    // A window that is not resizable still reports success, so a caller learns that nothing
    // happened only by measuring again. The failing window returns false and sets an error code.
    EXPECT_TRUE(ws.SetWindowPos(l, 0, 0, 0, 800, 600, 0x4016));
    EXPECT_EQ(client(ws, l).right, 500);
    EXPECT_FALSE(ws.SetWindowPos(f, 0, 0, 0, 800, 600, 0x4016));
    // Read straight after the failing call, since the next window call clears the code.
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED_CODE);
    EXPECT_EQ(winerror_message(last_error()), "[WinError 5] Access is denied.");
}

Rect outer(WindowSystem& ws, WindowHandle h) {
    Rect r;
    EXPECT_TRUE(ws.GetWindowRect(h, &r));
    return r;
}

// Gives position and size in one string, so a mismatch is easy to read: edges -8, -8, 1374, 736
// become "-8,-8 1382x744".
std::string text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// Minimised and maximised windows measure as on Windows, and a restore puts
// the normal rectangle back; a docked child follows the client area.
TEST(SimDesktop, MinimisedAndMaximisedWindowsMeasureAsOnWindows) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    // The work area is 40 lower than the screen, so the maximised size below shows which of the
    // two was used.
    d.modify([](sim::DesktopState& s) {
        s.screen = {1366, 768};
        s.work_area = Rect{0, 0, 1366, 728};
    });
    auto w = top_window("P", 1000, 620);
    w.x = 40;
    w.y = 30;
    const auto h = d.add_window(w);
    const auto render = d.add_window(child_of(h, "RenderWindow", 940, 500));
    sim::SimulatedWindowSystem ws(d.file());

    ws.ShowWindowAsync(h, SW_MINIMIZE_CMD);
    EXPECT_TRUE(ws.IsIconic(h));
    EXPECT_EQ(text(outer(ws, h)), "-32000,-32000 160x24");
    EXPECT_EQ(text(client(ws, h)), "0,0 0x0");
    // The parent's client area is now 0x0, yet the child keeps its size. Following the parent here
    // would shrink it by the whole client area.
    EXPECT_EQ(text(client(ws, render)), "0,0 940x500");  // the player keeps its layout

    ws.ShowWindowAsync(h, SW_RESTORE_CMD);
    EXPECT_EQ(text(outer(ws, h)), "40,30 1000x620");
    EXPECT_EQ(text(client(ws, render)), "0,0 940x500");

    ws.ShowWindowAsync(h, SW_MAXIMIZE_CMD);
    EXPECT_TRUE(ws.IsZoomed(h));
    // The work area plus 8 on each side: 1366 + 16 = 1382 and 728 + 16 = 744. Taking the frame off
    // again leaves a client area of 1366x705.
    EXPECT_EQ(text(outer(ws, h)), "-8,-8 1382x744");  // borders beyond the work area, caption on it
    EXPECT_EQ(text(client(ws, h)), "0,0 1366x705");
    // The client area went from 984x581 to 1366x705, that is by 382 and 124, and the child grew by
    // the same: 940 + 382 = 1322 and 500 + 124 = 624.
    EXPECT_EQ(text(client(ws, render)), "0,0 1322x624");

    ws.ShowWindowAsync(h, SW_RESTORE_CMD);
    EXPECT_FALSE(ws.IsZoomed(h));
    // Position and size both come back, so the normal rectangle has to survive minimising as well
    // as maximising.
    EXPECT_EQ(text(outer(ws, h)), "40,30 1000x620");
    EXPECT_EQ(text(client(ws, render)), "0,0 940x500");

    // Without a work area of its own the desktop keeps a task bar's height free.
    d.modify([](sim::DesktopState& s) { s.work_area.reset(); });
    ws.ShowWindowAsync(h, SW_MAXIMIZE_CMD);
    // The same height as before means that 40 is kept free by default: 768 - 40 + 16 = 744.
    EXPECT_EQ(text(outer(ws, h)), "-8,-8 1382x744");
}

TEST(SimDesktop, ASlowPlayerComesBackFromTheTaskBarLate) {
    auto clock = std::make_shared<StepClock>();
    core::ScopedClock scoped(clock);
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    auto w = top_window("P", 1000, 620);
    w.iconic = true;
    w.restore_lag = 1.5;
    const auto h = d.add_window(w);
    sim::SimulatedWindowSystem ws(d.file());
    // The wait runs from this request and ends at 1.5. Had the second request at 1.0 started it
    // anew, the window would still be minimised at 1.5, where the test finds it restored.
    ASSERT_TRUE(ws.ShowWindowAsync(h, SW_RESTORE_CMD));
    clock->sleep(1.0);
    ASSERT_TRUE(ws.ShowWindowAsync(h, SW_RESTORE_CMD));  // asking again does not start the wait anew
    EXPECT_TRUE(ws.IsIconic(h));
    EXPECT_EQ(text(outer(ws, h)), "-32000,-32000 160x24");
    clock->sleep(0.5);
    EXPECT_FALSE(ws.IsIconic(h));
    EXPECT_EQ(text(outer(ws, h)), "0,0 1000x620");
    // The next minimise and restore take as long again.
    ws.ShowWindowAsync(h, SW_MINIMIZE_CMD);
    // The lag belongs to the window and is not used up by the first restore, so the window is
    // still minimised right after this call.
    ws.ShowWindowAsync(h, SW_RESTORE_CMD);
    EXPECT_TRUE(ws.IsIconic(h));
    clock->sleep(1.5);
    EXPECT_FALSE(ws.IsIconic(h));
}

// A framed window keeps between the smallest track size and the screen plus
// its borders; a window without a frame takes any size.
TEST(SimDesktop, FramedWindowsKeepToTheScreen) {
    TempDir dir;
    // A desktop file may name just some of its settings; this one gives a screen and no windows,
    // which are added afterwards.
    testsupport::write_file(dir / "desk.json", R"({"screen": [1366, 768]})");
    sim::Desktop d(dir / "desk.json");
    const auto framed = d.add_window(top_window("Framed", 1000, 620));
    const auto bare = d.add_window(top_window("Bare", 1000, 620, {}));
    const auto render = d.add_window(child_of(framed, "RenderWindow", 940, 500));
    sim::SimulatedWindowSystem ws(d.file());
    struct Case {
        WindowHandle window;
        int cx, cy;
        const char* outer;
    };
    // The request is cut to the screen plus the borders: 1366 + 16 = 1382 and 768 + 16 = 784.
    ASSERT_TRUE(ws.SetWindowPos(framed, 0, 0, 0, 5000, 5000, 0x4016));
    EXPECT_EQ(text(outer(ws, framed)), "0,0 1382x784");
    // The client area grows from 984x581 to 1366x745, so the child gains 382 and 164. Following
    // the requested 5000 instead would leave it far larger than its parent.
    EXPECT_EQ(text(client(ws, render)), "0,0 1322x664");  // by as much as the clamped parent
    // Width and height are limited separately: 20x10 is raised to 136x39, while 1382x600 lies
    // within both limits and passes unchanged. The bare window takes the same extremes as asked.
    for (const auto& c : std::vector<Case>{{framed, 20, 10, "0,0 136x39"},
                                           {framed, 1382, 600, "0,0 1382x600"},
                                           {bare, 5000, 5000, "0,0 5000x5000"},
                                           {bare, 20, 10, "0,0 20x10"}}) {
        ASSERT_TRUE(ws.SetWindowPos(c.window, 0, 0, 0, c.cx, c.cy, 0x4016));
        EXPECT_EQ(text(outer(ws, c.window)), c.outer) << c.cx << "x" << c.cy;
    }
    // 1920x1080 when the desktop names no screen.
    d.modify([](sim::DesktopState& s) { s.screen = sim::DesktopState{}.screen; });
    ws.SetWindowPos(framed, 0, 0, 0, 5000, 5000, 0x4016);
    // 1920 + 16 = 1936 and 1080 + 16 = 1096: the limit follows the screen stored in the file at
    // the time of the call, though this window was made under another one.
    EXPECT_EQ(text(outer(ws, framed)), "0,0 1936x1096");
}

// The wrapper clears the saved error code before each call: a call that
// succeeds after one that failed leaves 0, not the stale code.
TEST(SimDesktop, ASucceedingCallLeavesNoErrorCode) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    const auto h = d.add_window(top_window("P", 500, 400));
    sim::SimulatedWindowSystem ws(d.file());
    Rect r;
    // Each entry must succeed on its own, whatever ran before it. The last one nests two calls:
    // the inner switches the thread's DPI context and returns the old one, which the outer puts
    // back, so later tests on this thread find it unchanged.
    const std::vector<std::function<void()>> calls = {
        [&] { ws.GetClientRect(h, &r); },
        [&] { ws.GetWindowRect(h, &r); },
        [&] { ws.IsIconic(h); },
        [&] { ws.IsZoomed(h); },
        [&] { ws.IsWindowVisible(h); },
        [&] { ws.GetClassNameW(h, 512); },
        [&] { ws.SetWindowPos(h, 0, 0, 0, 600, 400, 0x4016); },
        [&] { ws.ShowWindowAsync(h, SW_SHOW_CMD); },
        [&] { ws.EnumWindows([](WindowHandle) { return true; }); },
        [&] { ws.SetThreadDpiAwarenessContext(ws.SetThreadDpiAwarenessContext(DPI_CONTEXT_PER_MONITOR_AWARE_V2)); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        // A stale code is planted before every call. Without it, a call that clears nothing would
        // pass on the 0 its predecessor left.
        set_last_error(ERROR_INVALID_PARAMETER_CODE);
        calls[i]();
        EXPECT_EQ(last_error(), 0u) << "call " << i;
    }
    // IsIconic also answers false for a normal window, so only the error code tells that this
    // handle does not exist.
    EXPECT_FALSE(ws.IsIconic(h + 100));
    EXPECT_EQ(last_error(), ERROR_INVALID_WINDOW_HANDLE_CODE);
}

TEST(SimDesktop, ConcurrentChangesAreNotLost) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            // Every thread opens the file through an object of its own, so the changes must be
            // kept apart at the file; a lock inside one object would not be enough.
            sim::Desktop mine(d.file());
            for (int i = 0; i < 20; ++i) mine.add_window(top_window("W", 10, 10));
        });
    for (auto& t : writers) t.join();
    const auto state = d.read();
    // 4 threads with 20 windows each make 80. Two writers starting from the same state would
    // overwrite one another and leave fewer.
    EXPECT_EQ(state.windows.size(), 80u);
    // The count alone would miss a handle given out twice; a set drops duplicates, so it must hold
    // 80 as well.
    std::set<WindowHandle> handles;
    for (const auto& w : state.windows) handles.insert(w.handle);
    EXPECT_EQ(handles.size(), 80u);
}

TEST(SimDesktop, WindowsOfAnEndedProcessDisappear) {
    TempDir dir;
    sim::Desktop d(dir / "desk.json");
    QProcess child;
    // A real process is needed, because the desktop looks at whether the pid still runs. The 30
    // seconds only have to outlast the test.
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    auto w = top_window("Owned", 100, 100);
    w.pid = static_cast<std::uint32_t>(child.processId());
    w.while_pid_runs = true;
    const auto h = d.add_window(w);
    // This child carries the made-up pid 4242 and is not tied to the process itself; it has to go
    // because its parent goes.
    d.add_window(child_of(h, "Kid", 10, 10));
    EXPECT_EQ(d.read().windows.size(), 2u);
    child.kill();
    // Waiting also reaps the process. Until then a killed child remains as a zombie and its pid
    // still exists.
    child.waitForFinished();
    EXPECT_TRUE(d.read().windows.empty());
}

// A separate program owns its windows through the desktop file: the test sees
// them, posts WM_CLOSE, and the program removes them and ends.
TEST(SimDesktop, AnotherProcessSeesAPostedCloseAndRemovesItsWindows) {
    TempDir dir;
    const auto file = dir / "desk.json";
    QProcess owner;
    auto env = QProcessEnvironment::systemEnvironment();
    // The variable is set for the owner alone; the test itself opens the same file by path.
    env.insert(sim::DESKTOP_ENV, QString::fromStdString(file.string()));
    owner.setProcessEnvironment(env);
    owner.start(QString::fromStdString(testsupport::binary("sim_window_owner").string()), {});
    ASSERT_TRUE(owner.waitForStarted());
    // The first line the owner prints is taken as its top window's handle, so the test waits for
    // output before asking about any window.
    ASSERT_TRUE(owner.waitForReadyRead(10000));
    const WindowHandle top = std::stoll(owner.readLine().trimmed().toStdString());

    sim::SimulatedWindowSystem ws(file);
    std::uint32_t pid = 0;
    ws.GetWindowThreadProcessId(top, &pid);
    EXPECT_EQ(pid, static_cast<std::uint32_t>(owner.processId()));
    EXPECT_EQ(children(ws, top).size(), 1u);

    ASSERT_TRUE(ws.PostMessageW(top, WM_CLOSE_MESSAGE, 0, 0));
    // The post only leaves a message; the owner has to pick it up and end by itself. Exit code 0
    // and an empty desktop show that it ended in order and took its child window along.
    ASSERT_TRUE(owner.waitForFinished(10000));
    EXPECT_EQ(owner.exitCode(), 0);
    EXPECT_FALSE(ws.IsWindowVisible(top));
    EXPECT_TRUE(sim::Desktop(file).read().windows.empty());
}

TEST(SimDesktop, DpiContextIsPerThread) {
    TempDir dir;
    sim::SimulatedWindowSystem ws(dir / "desk.json");
    EXPECT_TRUE(ws.offers_thread_dpi_awareness());
    const auto before = ws.SetThreadDpiAwarenessContext(DPI_CONTEXT_PER_MONITOR_AWARE_V2);
    // The call returns the context it replaces. This holds only if earlier tests on this thread
    // put theirs back.
    EXPECT_EQ(before, DPI_CONTEXT_UNAWARE);
    // The new thread starts unaware although this one has already switched. Joining at once
    // finishes its check before the next line runs.
    std::thread([&] { EXPECT_EQ(sim::SimulatedWindowSystem::thread_dpi_context(), DPI_CONTEXT_UNAWARE); }).join();
    EXPECT_EQ(sim::SimulatedWindowSystem::thread_dpi_context(), DPI_CONTEXT_PER_MONITOR_AWARE_V2);
    ws.SetThreadDpiAwarenessContext(before);
    // The file changes under an existing window system, which must answer from the new content and
    // not from what it read earlier.
    testsupport::write_file(dir / "desk.json", R"({"dpi_awareness": false})");
    EXPECT_FALSE(ws.offers_thread_dpi_awareness());
}

// A system may offer the function and still refuse per-monitor v2 (wine does).
TEST(SimDesktop, PerMonitorAwarenessCanBeRefused) {
    TempDir dir;
    testsupport::write_file(dir / "desk.json", R"({"dpi_refused": true})");
    sim::SimulatedWindowSystem ws(dir / "desk.json");
    EXPECT_TRUE(ws.offers_thread_dpi_awareness());
    // A refusal returns 0 in place of the old context and sets the error code; the thread keeps
    // the context it had.
    EXPECT_EQ(ws.SetThreadDpiAwarenessContext(DPI_CONTEXT_PER_MONITOR_AWARE_V2), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER_CODE);
    EXPECT_EQ(sim::SimulatedWindowSystem::thread_dpi_context(), DPI_CONTEXT_UNAWARE);
    EXPECT_EQ(ws.SetThreadDpiAwarenessContext(-3), DPI_CONTEXT_UNAWARE);
    // The returned -3 proves that the call before took effect, and the same call puts the thread
    // back to unaware for the tests that follow.
    EXPECT_EQ(ws.SetThreadDpiAwarenessContext(DPI_CONTEXT_UNAWARE), -3);
}

TEST(SimDesktop, RegistryValuesComeFromTheDesktopFileUnderDirectOnes) {
    TempDir dir;
    testsupport::write_file(dir / "desk.json", R"({"registry": [
        {"hive": "HKLM", "view": 32, "key": "SOFTWARE\\BlueStacks_nxt", "name": "UserDefinedDir", "value": "/a"},
        {"hive": "HKCU", "view": 64, "key": "SOFTWARE\\BlueStacks", "name": "UserDefinedDir", "value": "/b"}]})");
    // DesktopRegistry is given no path and finds the file through this variable, so the variable
    // must be set before the first read.
    testsupport::ScopedEnv env(sim::DESKTOP_ENV, (dir / "desk.json").string());
    sim::DesktopRegistry reg;
    // Key and value name are written in lower case here but not in the file: the lookup ignores
    // case in both.
    EXPECT_EQ(reg.read_string(Hive::LocalMachine, RegistryView::Bits32, "software\\bluestacks_nxt", "userdefineddir"),
              "/a");
    // The file holds this value for the 32-bit view only, and under HKEY_LOCAL_MACHINE the other
    // view must not see it.
    EXPECT_EQ(reg.read_string(Hive::LocalMachine, RegistryView::Bits64, "SOFTWARE\\BlueStacks_nxt", "UserDefinedDir"),
              std::nullopt);
    // The file already has "/b" under this very name, so reading "/direct" shows that a value set
    // directly wins.
    reg.set(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\BlueStacks", "UserDefinedDir", "/direct");
    EXPECT_EQ(reg.read_string(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\BlueStacks", "UserDefinedDir"),
              "/direct");
}

// HKEY_CURRENT_USER has one view: a 32-bit reader sees what a 64-bit writer
// wrote, and the other way round. HKEY_LOCAL_MACHINE keeps two.
TEST(SimDesktop, CurrentUserReadsAlikeInBothViews) {
    TempDir dir;
    testsupport::write_file(dir / "desk.json", R"({"registry": [
        {"hive": "HKCU", "view": 64, "key": "SOFTWARE\\A", "name": "V", "value": "file64"},
        {"hive": "HKLM", "view": 64, "key": "SOFTWARE\\A", "name": "V", "value": "machine64"}]})");
    testsupport::ScopedEnv env(sim::DESKTOP_ENV, (dir / "desk.json").string());
    sim::DesktopRegistry reg;
    // Stored under view 64 and read through 32. The HKEY_LOCAL_MACHINE entry with the same key and
    // name is the counter-check and stays hidden.
    EXPECT_EQ(reg.read_string(Hive::CurrentUser, RegistryView::Bits32, "SOFTWARE\\A", "V"), "file64");
    EXPECT_EQ(reg.read_string(Hive::LocalMachine, RegistryView::Bits32, "SOFTWARE\\A", "V"), std::nullopt);
    // The same rule for values set directly, this time written as 32 and read as 64, so neither
    // source may treat the views differently.
    reg.set(Hive::CurrentUser, RegistryView::Bits32, "SOFTWARE\\B", "V", "direct32");
    EXPECT_EQ(reg.read_string(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\B", "V"), "direct32");
    reg.set(Hive::LocalMachine, RegistryView::Bits32, "SOFTWARE\\B", "V", "machine32");
    EXPECT_EQ(reg.read_string(Hive::LocalMachine, RegistryView::Bits64, "SOFTWARE\\B", "V"), std::nullopt);
}

}  // namespace
