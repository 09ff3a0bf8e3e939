/*
 * Runs prepare_emulator and ensure_emulator_resolution against simulated devices and checks the
 * answer, the log and, for the first, which restart procedure was asked for. For preparation, a
 * table drives one shared Prep: each row rebuilds the window, the device sizes, the configuration
 * and the marker files, then runs once. The restarts are lambdas that note their arguments and end
 * as the row dictates, so the decision is tested apart from any real restart. The resolution check
 * needs only a device, and its steps build on the device settings left by the step before.
 */
#include "emulators/settings_preparation.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "emu_support.h"
#include "emulators/bluestacks_settings.h"
#include "emulators/display_checks.h"
#include "fakes.h"
#include "platform/registry.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;

// One simulated device made to look like a running emulator: a player window
// owned by its process, the fake netstat that finds that process on the ADB
// port, and a BlueStacks installation whose configuration names the port. The
// restart procedures are recorders.
struct Prep {
    // Members are built in declaration order, not in the order written here: server precedes
    // device and dir precedes conf, and each of those pairs needs that order. The path must also
    // stay under the directory that PROGRAMDATA names below.
    Prep() : device(server), conf(dir / "ProgramData/BlueStacks_nxt/bluestacks.conf") {
        fakes::install("fake_netstat", programs.dir / "bin", "netstat.exe");
        // PowerShell fails on every call, so no result here can depend on its output. The process
        // behind the port has to come from netstat.
        programs.add("powershell.exe", "exit 1\n");
        platform::set_registry(std::make_shared<platform::SimulatedRegistry>());
        fs::create_directories(conf.parent_path());
    }
    ~Prep() { platform::set_registry(nullptr); }

    // Clears the desktop first, because the search needs a unique match and a window left by the
    // previous row would be a second candidate. The simulated frame takes 16 pixels of width and
    // 39 of height, so an outer size of 976x579 leaves a client area of 960x540, exactly what the
    // child fills.
    void emulator(const std::string& render_class) {
        desk.desktop.write({});
        const auto top = desk.top(static_cast<std::uint32_t>(device.pid()), 976, 579);
        desk.child(top, render_class, 960, 540);
        top_window = top;
    }

    // Empties both recorders before the run, so that what a test compares afterwards comes from
    // this call alone. The cancel callback gives the same reply however often it is asked.
    core::PrepareOutcome prepare(bool stop = false) {
        log.clear();
        calls.clear();
        return emulators::prepare_emulator(
            device.serial(), [this](const std::string& l) { log.push_back(l); }, [stop] { return stop; }, restarts());
    }

    // Builds recorders in place of the real restarts. An argument that differs from the fixture's
    // own serial, window or configuration adds " (wrong args)" to the entry, which makes the
    // comparison of calls in the table fail without a separate assertion.
    emulators::RestartProcedures restarts() {
        emulators::RestartProcedures r;
        r.bluestacks = [this](const std::string& serial, emulators::EmulatorWindows&, emulators::WindowHandle top,
                              const fs::path& config, const core::LogFn&, const core::CancelFn&, bool change,
                              emulators::RestartProgress* progress) -> std::optional<core::RestartMarker> {
            // The word after the name is the change flag: "change" when the restart is asked to
            // write the display size, "keep" when it is only to restart with the size as it
            // stands.
            calls.push_back(std::string("bluestacks ") + (change ? "change" : "keep") +
                            (serial == device.serial() && top == top_window && config == conf ? "" : " (wrong args)"));
            return behave(progress, std::optional<core::RestartMarker>(core::EMULATOR_RESTARTED_STOP_START));
        };
        r.ldplayer = [this](const std::string& serial, emulators::EmulatorWindows&, emulators::WindowHandle top,
                            const core::LogFn&, const core::CancelFn&, emulators::RestartProgress* progress) {
            calls.push_back(std::string("ldplayer") + (serial == device.serial() && top == top_window ? "" : " (wrong args)"));
            return *behave(progress, std::optional<core::RestartMarker>(core::EMULATOR_RESTARTED_STOP_START));
        };
        return r;
    }

    enum class Restart { Completes, StoppedEarly, FailsBeforeChange, FailsAfterChange };
    Restart restart = Restart::Completes;

    // Plays out the chosen ending. An exception cannot return a value, so the caller learns
    // through progress->changed whether anything was altered, and the flag has to be set before
    // the throw.
    std::optional<core::RestartMarker> behave(emulators::RestartProgress* progress,
                                              std::optional<core::RestartMarker> done) {
        switch (restart) {
            case Restart::Completes: progress->changed = true; return done;
            case Restart::StoppedEarly: return std::nullopt;
            case Restart::FailsBeforeChange: throw core::RuntimeError("Nothing to see. No process was stopped");
            case Restart::FailsAfterChange:
                progress->changed = true;
                // The text says nothing was modified although the flag is set. The matching row
                // still expects a restart marker, which shows that the answer follows the flag and
                // not the wording.
                throw core::RuntimeError("BlueStacks did not exit; its configuration was not modified");
        }
        return done;
    }

    testsupport::AdbServer server;
    testsupport::SimDevice device;
    emutest::SimDesktopFixture desk;
    emutest::FakePrograms programs;
    testsupport::TempDir dir;
    testsupport::ScopedEnv programdata{"PROGRAMDATA", (dir / "ProgramData").string()};
    testsupport::ScopedEnv no_console{"LDPLAYER_CONSOLE", std::nullopt};
    testsupport::ScopedEnv no_drives{"VERADIN_SIM_DRIVES", std::nullopt};
    fs::path conf;
    platform::WindowHandle top_window = 0;
    std::vector<std::string> log;
    std::vector<std::string> calls;
};

// Reduces the outcome to words the table can hold. A string other than the serial is printed with
// its content, so a failing row shows what came back instead.
std::string answer_text(const core::PrepareOutcome& o, const std::string& serial) {
    if (core::is_restart_marker(o)) return "restart marker";
    if (const auto* s = std::get_if<std::string>(&o)) return *s == serial ? "serial" : "serial " + *s;
    return "no value";
}

TEST(PrepareEmulatorSettings, TheDecisionTable) {
    Prep p;
    const std::string S = p.device.serial();
    const std::string port = std::to_string(p.device.port());
    // Portrait is tolerated rather than corrected: the two rows that expect this warning also
    // expect the serial as the answer and no restart.
    const std::string W = S + ": Warning: 540x960 is accepted and its display settings will be left unchanged. The "
                              "bot may work, but if it does not work correctly, try 960x540 instead.";
    // Adds its own full stop after the reason. A reason that already ends in one therefore gives
    // two, as in "Preferences.. Bot not started", and the comparison is exact.
    const auto failed = [&](const std::string& why) {
        return S + ": Emulator settings preparation failed: " + why + ". Bot not started for this instance.";
    };
    // Width and height arrive with their quotes included, so a row can drop them or smuggle in a
    // second line; ads gets its quotes here. An empty argument leaves the whole line out:
    // conf("\"960\"", "", "0") has no fb_height. The port line ties the file to this device.
    const auto conf = [&](const std::string& width, const std::string& height, const std::string& ads) {
        std::string c = "bst.instance.Pie64.status.adb_port=\"" + port + "\"\r\n";
        if (!width.empty()) c += "bst.instance.Pie64.fb_width=" + width + "\r\n";
        if (!height.empty()) c += "bst.instance.Pie64.fb_height=" + height + "\r\n";
        if (!ads.empty()) c += "bst.enable_programmatic_ads=\"" + ads + "\"\r\n";
        return c;
    };
    const std::string right = conf("\"960\"", "\"540\"", "0");
    const std::string unsupported_ld =
        S + ": Unsupported LDPlayer display (native/effective/screenshot: ('1280x720', '1280x720', '1280x720')).";

    // The defaults describe a BlueStacks window on a 960x540 device with a restart that completes,
    // so a row names only what departs from that. Designated initialisers must follow the
    // declaration order, which matters when a field is added or moved.
    struct Row {
        std::string name;
        std::string render = "plrNativeInputWindowClass";  // "RenderWindow": LDPlayer
        std::string physical = "960x540";
        bool portrait_screenshot = false;
        std::string config{};
        std::vector<const char*> markers{};
        Prep::Restart restart = Prep::Restart::Completes;
        bool stop = false;
        std::string answer;
        std::vector<std::string> log;
        std::vector<std::string> calls{};
        // Compared only in rows that list the older marker. False means that the file must be gone
        // after the run.
        bool older_marker_after = false;
    };
    const char* older = emulators::OLDER_MARKER_SUFFIX;
    const char* settings = emulators::SETTINGS_MARKER_SUFFIX;
    // A row without calls expects that no restart was requested. A wrong or unreadable size asks
    // for "change"; ads switched on or a leftover marker, with the size right, asks for "keep". A
    // missing ads line, a duplicate width or an unknown port ends in a logged failure before any
    // restart, since there is no single value to act on.
    const std::vector<Row> rows = {
        {.name = "stop before anything", .config = right, .stop = true, .answer = "no value", .log = {}},
        {.name = "LDPlayer ready, portrait screenshot", .render = "RenderWindow", .portrait_screenshot = true,
         .answer = "serial", .log = {W}},
        {.name = "LDPlayer at 1280x720", .render = "RenderWindow", .physical = "1280x720",
         .answer = "restart marker", .log = {unsupported_ld}, .calls = {"ldplayer"}},
        {.name = "LDPlayer restart ended by a stop", .render = "RenderWindow", .physical = "1280x720",
         .restart = Prep::Restart::StoppedEarly, .answer = "restart marker", .log = {unsupported_ld},
         .calls = {"ldplayer"}},
        {.name = "LDPlayer restart fails before it changed anything", .render = "RenderWindow",
         .physical = "1280x720", .restart = Prep::Restart::FailsBeforeChange, .answer = "no value",
         .log = {unsupported_ld, failed("Nothing to see. No process was stopped")}, .calls = {"ldplayer"}},
        {.name = "BlueStacks configured at 1280x720", .config = conf("\"1280\"", "\"720\"", "0"),
         .answer = "restart marker", .log = {}, .calls = {"bluestacks change"}},
        {.name = "BlueStacks device at 1280x720", .physical = "1280x720", .config = right,
         .answer = "restart marker", .log = {}, .calls = {"bluestacks change"}},
        {.name = "BlueStacks ads on", .config = conf("\"960\"", "\"540\"", "1"), .answer = "restart marker",
         .log = {}, .calls = {"bluestacks keep"}},
        {.name = "BlueStacks older marker", .config = right, .markers = {older}, .answer = "restart marker",
         .log = {}, .calls = {"bluestacks keep"}},
        {.name = "BlueStacks settings marker", .config = right, .markers = {settings}, .answer = "restart marker",
         .log = {}, .calls = {"bluestacks keep"}},
        {.name = "BlueStacks without fb_height", .portrait_screenshot = true, .config = conf("\"960\"", "", "0"),
         .answer = "restart marker", .log = {}, .calls = {"bluestacks change"}},
        {.name = "BlueStacks configured portrait", .config = conf("\"540\"", "\"960\"", "0"), .answer = "serial",
         .log = {W}},
        {.name = "BlueStacks ready", .config = right, .answer = "serial", .log = {}},
        {.name = "BlueStacks restart fails before it changed anything", .config = right, .markers = {older},
         .restart = Prep::Restart::FailsBeforeChange, .answer = "no value",
         .log = {failed("Nothing to see. No process was stopped")}, .calls = {"bluestacks keep"},
         .older_marker_after = true},
        {.name = "BlueStacks restart fails after a change", .config = right, .markers = {older},
         .restart = Prep::Restart::FailsAfterChange, .answer = "restart marker",
         .log = {failed("BlueStacks did not exit; its configuration was not modified")},
         .calls = {"bluestacks keep"}, .older_marker_after = true},
        {.name = "BlueStacks restart ended by a stop before it began", .config = right, .markers = {older},
         .restart = Prep::Restart::StoppedEarly, .answer = "restart marker", .log = {},
         .calls = {"bluestacks keep"}, .older_marker_after = true},
        {.name = "BlueStacks without an ads line", .config = conf("\"960\"", "\"540\"", ""), .answer = "no value",
         .log = {failed("The expected BlueStacks ads preference is missing or ambiguous. Disable gameplay ads in "
                        "BlueStacks Settings > Preferences.")}},
        // A size that stands but cannot be read is not the allowed one: the
        // restart writes it (and proves it can before it stops anything).
        {.name = "BlueStacks unquoted width", .config = conf("960", "\"540\"", "0"), .answer = "restart marker",
         .log = {}, .calls = {"bluestacks change"}},
        {.name = "BlueStacks height cut by a lone CR", .config = conf("\"960\"", "\"540\"\rx=\"1\"", "0"),
         .answer = "restart marker", .log = {}, .calls = {"bluestacks change"}},
        {.name = "BlueStacks width twice", .config = conf("\"960\"\r\nbst.instance.Pie64.fb_width=\"960\"", "\"540\"", "0"),
         .answer = "no value", .log = {failed("BlueStacks setting bst.instance.Pie64.fb_width is ambiguous")}},
        {.name = "BlueStacks port in no configuration", .config = "bst.enable_programmatic_ads=\"0\"\n",
         .answer = "no value",
         .log = {failed("Cannot uniquely find the BlueStacks configuration for port " + port +
                        ". Disable gameplay ads in BlueStacks Settings > Preferences.")}},
    };
    // The image is 540x960 while the device still reports 960x540, so such a row differs from a
    // landscape one in the screenshot alone.
    const auto portrait_png = p.dir / "portrait.png";
    testsupport::write_file(portrait_png, testsupport::generated_png(540, 960));
    const auto dpi_before = platform::sim::SimulatedWindowSystem::thread_dpi_context();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        p.emulator(r.render);
        p.device.set("physical-size", r.physical);
        // With an empty value the simulated screenshot follows the device size, which is why the
        // 1280x720 rows expect three equal sizes in the log.
        p.device.set("screen", r.portrait_screenshot ? portrait_png.string() : "");
        testsupport::write_file(p.conf, r.config);
        // Both markers go before the row's own are written. Some rows end with a marker still on
        // disk, and it would turn a later "ready" row into a restart.
        for (const char* suffix : {older, settings}) fs::remove(emulators::side_file(p.conf, suffix));
        for (const char* suffix : r.markers) testsupport::write_file(emulators::side_file(p.conf, suffix), "{}");
        p.restart = r.restart;
        // Counts attempts to switch the thread's DPI context. Opening the adapter makes one and
        // closing it another, hence the 2 expected below.
        p.desk.counting->dpi_sets = 0;

        EXPECT_EQ(answer_text(p.prepare(r.stop), S), r.answer);
        EXPECT_EQ(p.log, r.log);
        EXPECT_EQ(p.calls, r.calls);
        // A completed restart removes the older marker. One that failed or was stopped leaves it,
        // even after a change, so the next preparation finds it and asks for the restart again.
        if (std::find(r.markers.begin(), r.markers.end(), older) != r.markers.end()) {
            EXPECT_EQ(fs::exists(emulators::side_file(p.conf, older)), r.older_marker_after);
        }
        if (!r.markers.empty() && r.markers.front() == settings) {
            EXPECT_TRUE(fs::exists(emulators::side_file(p.conf, settings)));  // the restart's business
        }
        // The window adapter was made and closed (not at all after a stop).
        EXPECT_EQ(p.desk.counting->dpi_sets, r.stop ? 0 : 2);
        EXPECT_EQ(platform::sim::SimulatedWindowSystem::thread_dpi_context(), dpi_before);
        EXPECT_EQ(testsupport::read_file(p.conf), r.config);  // only the restart edits the file
    }

    // No window: the search's sentence; the next emulator would still be prepared.
    p.desk.desktop.write({});
    // The configuration is a good one, so the missing window is the only possible cause of the
    // failure.
    testsupport::write_file(p.conf, right);
    EXPECT_EQ(answer_text(p.prepare(), S), "no value");
    ASSERT_EQ(p.log.size(), 1u);
    // rfind with position 0 matches only at the start of the line, so the rest of the sentence
    // after the window count is left open here.
    EXPECT_EQ(p.log[0].rfind(S + ": Emulator settings preparation failed: Could not uniquely identify the emulator "
                                 "render window for " + S + " (matched 0 windows",
                             0),
              0u)
        << p.log[0];
}

// Holds no desktop, registry or configuration, because the check judges the sizes the device
// reports and its screenshot. As in Prep, check() empties the log first.
struct CheckFixture {
    CheckFixture() : device(server) {}
    bool check(bool stop = false) {
        log.clear();
        return emulators::ensure_emulator_resolution(device.serial(), [this](const std::string& l) { log.push_back(l); },
                                                     [stop] { return stop; });
    }
    testsupport::AdbServer server;
    testsupport::SimDevice device;
    std::vector<std::string> log;
};

TEST(EnsureEmulatorResolution, ReadsJudgesAndLogsOneLine) {
    CheckFixture f;
    const std::string S = f.device.serial();
    const auto png = f.server.workdir() / "portrait.png";
    testsupport::write_file(png, testsupport::generated_png(540, 960));
    // Native landscape with a portrait screenshot passes, and the log names the screenshot's size
    // first.
    f.device.set("physical-size", "960x540");
    f.device.set("screen", png.string());
    EXPECT_TRUE(f.check());
    EXPECT_EQ(f.log, std::vector<std::string>{S + ": Resolution verified: 540x960 (native: 960x540)."});

    f.device.set("screen", "");
    // The override changes the effective size and leaves the native one at 960x540. The portrait
    // image had to be cleared first, or the screenshot would not follow the override. A correct
    // native size alone is thus not enough.
    f.device.set("override-size", "1280x720");
    EXPECT_FALSE(f.check());
    EXPECT_EQ(f.log, std::vector<std::string>{S + ": Unsupported resolution (native/effective/screenshot: "
                                                  "('960x540', '1280x720', '1280x720')); only 960x540 or 540x960 is "
                                                  "allowed. Press Start again to apply native settings."});
    // Nothing is changed on the way: the override is still there.
    EXPECT_TRUE(f.device.trace_lines().empty());

    // The unsupported size is still in place, so an empty log shows that the stop was honoured
    // before any verdict was written.
    EXPECT_FALSE(f.check(true));
    EXPECT_TRUE(f.log.empty());

    // A screenshot that never comes: the ADB program's time-out, logged.
    f.device.set("override-size", "none");
    // Limits the hang to the screenshot command. The size queries still answer, and with the
    // override gone they are acceptable, so only the screenshot can make the check fail.
    f.device.set("fault-match", "screencap");
    f.device.set("hang", "1");
    EXPECT_FALSE(f.check());
    ASSERT_EQ(f.log.size(), 1u);
    // Only the beginning and the closing sentence are pinned; the time-out's own wording between
    // them may change.
    EXPECT_EQ(f.log[0].rfind(S + ": Resolution verification failed: ", 0), 0u) << f.log[0];
    EXPECT_NE(f.log[0].find(". Bot not started for this instance."), std::string::npos);
}

}  // namespace
