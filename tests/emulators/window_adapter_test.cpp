/*
 * Checks EmulatorWindows against a simulated desktop. Each test shapes windows through the
 * fixture's desktop, calls the adapter, and reads the effect from the desktop itself or from the
 * recorded show commands, resizes and sleeps. Constructing an adapter already tries to switch the
 * thread's DPI context, so anything that affects that attempt has to be set up beforehand.
 */
#include "emulators/window_adapter.h"

#include <gtest/gtest.h>

#include <QString>

#include "core/errors.h"
#include "emu_support.h"

namespace {

using emulators::EmulatorWindows;
using platform::sim::SimulatedWindowSystem;

TEST(WindowAdapter, RestoreTouchesOnlyMinimisedOrMaximisedWindows) {
    emutest::SimDesktopFixture f;
    const auto normal = f.top(10, 800, 600);
    const auto maximised = f.top(10, 800, 600);
    f.desktop.update_window(maximised, [](auto& w) { w.zoomed = true; });
    const auto minimised = f.top(10, 800, 600);
    f.desktop.update_window(minimised, [](auto& w) { w.iconic = true; });

    EmulatorWindows windows;
    windows.restore(normal);
    EXPECT_TRUE(f.counting->show_commands.empty());
    EXPECT_TRUE(f.clock->sleeps.empty());

    windows.restore(maximised);
    // One show command and one half-second pause on the simulated clock, so the test does not
    // really wait. The recorder is not emptied between calls, which is why the next restore is
    // expected as a second entry.
    EXPECT_EQ(f.counting->show_commands, std::vector<int>{9});
    EXPECT_EQ(f.clock->sleeps, std::vector<double>{0.5});
    EXPECT_FALSE(windows.api().IsZoomed(maximised));

    windows.restore(minimised);
    EXPECT_EQ(f.counting->show_commands, (std::vector<int>{9, 9}));
    EXPECT_FALSE(windows.api().IsIconic(minimised));
}

TEST(WindowAdapter, AVanishedWindowFailsOnlyWhenMeasured) {
    emutest::SimDesktopFixture f;
    const auto gone = f.top(10, 800, 600);
    f.desktop.remove_window(gone);
    EmulatorWindows windows;
    // Queries about a vanished handle give neutral values and restore passes quietly, so code
    // walking a list of windows survives one that closes meanwhile. Measuring and resizing throw
    // instead.
    EXPECT_EQ(windows.pid(gone), 0u);
    EXPECT_EQ(windows.label(gone), (emulators::WindowLabel{"", ""}));
    EXPECT_TRUE(windows.windows(gone).empty());
    windows.restore(gone);
    // Written out instead of EXPECT_THROW because both the message and the numeric code are
    // compared. FAIL is reached only when size() returns normally.
    try {
        windows.size(gone);
        FAIL() << "no error";
    } catch (const core::OsError& e) {
        EXPECT_STREQ(e.what(), "[WinError 1400] Invalid window handle.");
        EXPECT_EQ(e.code(), 1400);
    }
    EXPECT_THROW(windows.size(gone, /*client=*/false), core::OsError);
    EXPECT_THROW(windows.resize(gone, 500, 400), core::OsError);
}

TEST(WindowAdapter, ListsDescendantsWithGrandchildren) {
    emutest::SimDesktopFixture f;
    const auto top = f.top(10, 800, 600);
    const auto lone = f.top(10, 800, 600);
    const auto a = f.child(top, "A", 10, 10);
    const auto aa = f.child(a, "AA", 5, 5);
    const auto b = f.child(top, "B", 10, 10);
    EmulatorWindows windows;
    EXPECT_EQ(windows.windows(), (std::vector<emulators::WindowHandle>{top, lone}));
    // Depth first: a child's own descendants come before its next sibling, and the window asked
    // about is not in its own list. Without an argument only top-level windows are listed.
    EXPECT_EQ(windows.windows(top), (std::vector<emulators::WindowHandle>{a, aa, b}));
    EXPECT_TRUE(windows.windows(lone).empty());
}

TEST(WindowAdapter, LabelsAreLowerCasedAndCutTo511Characters) {
    emutest::SimDesktopFixture f;
    const auto top = f.top(10, 800, 600, "BlueStacksApp", std::string(600, 'T'));
    // Six characters and 520 more make 526, so this title is cut as well. The accented letter
    // takes two bytes in UTF-8, which separates a limit on UTF-16 units from one on bytes.
    const auto accented = f.top(10, 800, 600, "RenderWindow", "ÉCRAN " + std::string(520, 'X'));
    EmulatorWindows windows;
    const auto label = windows.label(top);
    EXPECT_EQ(label.class_name, "bluestacksapp");
    EXPECT_EQ(label.title, std::string(511, 't'));
    // 511 UTF-16 units, whatever the UTF-8 length.
    EXPECT_EQ(QString::fromStdString(windows.label(accented).title).size(), 511);
    // Seven bytes cover six characters here. The match also shows that lower-casing reaches
    // letters outside ASCII.
    EXPECT_EQ(windows.label(accented).title.substr(0, 7), "écran ");
}

TEST(WindowAdapter, SizesAreClientAreaOrOuterFrame) {
    emutest::SimDesktopFixture f;
    const auto top = f.top(10, 1000, 620);
    EmulatorWindows windows;
    // The simulated frame accounts for the difference: 1000 - 16 = 984 and 620 - 39 = 581.
    EXPECT_EQ(windows.size(top), (emulators::WindowSize{984, 581}));
    EXPECT_EQ(windows.size(top, /*client=*/false), (emulators::WindowSize{1000, 620}));
}

TEST(WindowAdapter, ResizeReturnsBeforeALaggingWindowHasChanged) {
    emutest::SimDesktopFixture f;
    const auto top = f.top(10, 1000, 620);
    f.desktop.update_window(top, [](auto& w) { w.resize_lag = 0.2; });
    EmulatorWindows windows;
    windows.resize(top, 1020, 660);
    EXPECT_EQ(f.counting->resize_flags, std::vector<unsigned>{0x4016});
    // The old size is still reported straight after the call, so a caller that needs the result
    // must pause and measure again. Once the clock has moved by the lag of 0.2 the new size
    // appears.
    EXPECT_EQ(windows.size(top, false), (emulators::WindowSize{1000, 620}));
    f.clock->sleep(0.2);
    EXPECT_EQ(windows.size(top, false), (emulators::WindowSize{1020, 660}));
}

TEST(WindowAdapter, SwitchesTheThreadToPerMonitorAwarenessUntilClosed) {
    emutest::SimDesktopFixture f;
    const auto before = SimulatedWindowSystem::thread_dpi_context();
    {
        EmulatorWindows outer;
        EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2);
        EXPECT_EQ(outer.old_dpi(), before);
        SimulatedWindowSystem().SetThreadDpiAwarenessContext(-2);  // someone else changes it meanwhile
        // Each adapter remembers the context it found when it was made. The inner one therefore
        // saves and restores -2, while the outer one still holds the context from before both.
        EmulatorWindows inner;
        EXPECT_EQ(inner.old_dpi(), -2);
        inner.close();
        EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), -2);
        outer.close();
        outer.close();  // harmless: the same context again
        EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);
    }
    EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);  // closed ones are not closed again
    {
        EmulatorWindows forgotten;  // never closed: the destructor puts the context back
    }
    EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);
}

// A system that offers the function may still refuse per-monitor v2 (wine
// does): nothing was switched, so closing puts nothing back.
TEST(WindowAdapter, ARefusedAwarenessIsNotPutBack) {
    emutest::SimDesktopFixture f;
    // Writing the file replaces the whole desktop state, so the window is added afterwards; in the
    // other order it would be lost.
    testsupport::write_file(f.desktop.file(), R"({"dpi_refused": true})");
    const auto top = f.top(10, 1000, 620);
    const auto before = SimulatedWindowSystem::thread_dpi_context();
    {
        EmulatorWindows windows;
        EXPECT_FALSE(windows.old_dpi().has_value());
        EXPECT_EQ(windows.size(top), (emulators::WindowSize{984, 581}));
        windows.close();
    }
    // The single count is the refused attempt itself. A second would mean that close() tried to
    // restore a context that was never replaced.
    EXPECT_EQ(f.counting->dpi_sets, 1);
    EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);
}

TEST(WindowAdapter, WithoutTheDpiFunctionNothingIsSwitched) {
    emutest::SimDesktopFixture f;
    testsupport::write_file(f.desktop.file(), R"({"dpi_awareness": false})");
    const auto before = SimulatedWindowSystem::thread_dpi_context();
    EmulatorWindows windows;
    // An empty old_dpi marks that there is nothing to put back. The context is compared after
    // construction and again after close(), so a stray switch at either point would show.
    EXPECT_FALSE(windows.old_dpi().has_value());
    EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);
    windows.close();
    EXPECT_EQ(SimulatedWindowSystem::thread_dpi_context(), before);
}

}  // namespace
