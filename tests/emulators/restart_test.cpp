// Whole restarts through the real adb server, on the fake BlueStacks player
// and the fake LDPlayer console, as the preparation before a start runs them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "bot/bot.h"
#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"
#include "emu_support.h"
#include "emulators/bluestacks_restart.h"
#include "emulators/bluestacks_settings.h"
#include "emulators/preparation.h"
#include "fakes.h"
#include "platform/process_system.h"
#include "platform/registry.h"
#include "platform/sim_desktop.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What both emulators need: an adb server, a simulated desktop the fake players
// share, the fake netstat on PATH, a store with the emulator's record and a
// program clock 20 times faster than real time.
struct Rig {
    explicit Rig(std::string folder_name) : folder(dir / folder_name), port(testsupport::free_tcp_port()) {
        fakes::install("fake_netstat", programs.dir / "bin", "netstat.exe");
        programs.add("powershell.exe", "exit 1\n");
        platform::set_registry(std::make_shared<platform::SimulatedRegistry>());
        fs::create_directories(folder);
        core::set_process_stores(core::EmulatorStore::open(server.workdir() / "emulator.json"),
                                 core::EmulatorStore::open(server.workdir() / "emulator.json"));
        core::reset_run_state_for_tests();
        core::EMULATOR_DB()->insert(core::new_emulator_record(serial()));
        core::emulatorlist().replace({"other", serial()});
    }
    ~Rig() {
        fakes::end_players(folder);
        core::set_process_stores(nullptr, nullptr);
        core::reset_run_state_for_tests();
        platform::set_registry(nullptr);
    }
    std::string serial() const { return "127.0.0.1:" + std::to_string(port); }
    void knobs(const json& j) { std::ofstream(folder / "fake-player.json") << j.dump(); }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto& d : core::EMULATOR_DB()->all()) n.push_back(d.record.value("name", ""));
        return n;
    }
    // The players running once `launches` players have started in all.
    std::vector<long> live_players(size_t launches = 0) {
        std::vector<long> pids;
        for (const auto& l : fakes::wait_for_launches(folder, launches))
            if (fakes::process_alive(l.pid)) pids.push_back(l.pid);
        return pids;
    }
    // Prepares the emulator; `stop_at` makes the stop test answer true from the
    // moment a log line starts with it, `stop_when` from the first time it answers true.
    core::PrepareOutcome prepare(const std::string& stop_at = "") {
        bool stopped = false;
        return emulators::prepare_emulator_settings(
            serial(),
            [&](const std::string& line) {
                log.push_back(line);
                if (!stop_at.empty() && line.find(stop_at) != std::string::npos) stopped = true;
            },
            [&] { return stopped = stopped || (stop_when && stop_when()); });
    }
    std::function<bool()> stop_when;

    testsupport::AdbServer server;
    fakes::OwnerGuard owner;
    testsupport::TempDir dir;
    emutest::FakePrograms programs;
    testsupport::ScopedEnv desktop_env{platform::sim::DESKTOP_ENV, (dir / "desktop.json").string()};
    testsupport::ScopedEnv programdata{"PROGRAMDATA", (dir / "ProgramData").string()};
    testsupport::ScopedEnv no_drives{"VERADIN_SIM_DRIVES", std::nullopt};
    core::ScopedClock clock{std::make_shared<core::ScaledClock>(20)};
    fs::path folder;
    int port;
    // The bot's start on this emulator alone: its log.
    std::vector<std::string> bot_start() {
        core::emulatorlist().replace({serial()});
        core::stop_key.store(false);
        auto bot = bot::Bot::create([this](const std::string& l) { log.push_back(l); });
        bot->begin();
        return log;
    }

    std::vector<std::string> log;
};

// A BlueStacks instance "Pie64" at 1280x720 with gameplay ads on, running.
struct BlueStacks : Rig {
    BlueStacks() : Rig("BlueStacks_nxt"), conf(dir / "ProgramData/BlueStacks_nxt/bluestacks.conf") {
        fs::create_directories(conf.parent_path());
        original = "bst.enable_programmatic_ads=\"1\"\r\n"
                   "bst.instance.Pie64.adb_port=\"" + std::to_string(port) + "\"\r\n"
                   "bst.instance.Pie64.dpi=\"240\"\r\n"
                   "bst.instance.Pie64.fb_height=\"720\"\r\n"
                   "bst.instance.Pie64.fb_width=\"1280\"\r\n"
                   "bst.instance.Pie64.status.adb_port=\"" + std::to_string(port) + "\"\r\n";
        testsupport::write_file(conf, original);
        player = fakes::install("fake_player", folder, "HD-Player.exe");
    }
    void start(const json& knob_values = json::object(), const std::string& program = "HD-Player.exe") {
        knobs(knob_values);
        if (program != "HD-Player.exe") fs::rename(player, folder / program);
        fakes::start_detached(folder / program, {"--instance", "Pie64"}, folder);
        EXPECT_TRUE(fakes::wait_for_port(port));
        server.connect(serial());
    }
    std::string conf_bytes() { return testsupport::read_file(conf); }
    // The original file with the ads flag off.
    std::string original_ads_off() const {
        std::string s = original;
        s[s.find("ads=\"1\"") + 5] = '0';
        return s;
    }
    bool settings_marker() { return fs::exists(emulators::side_file(conf, emulators::SETTINGS_MARKER_SUFFIX)); }

    testsupport::ScopedEnv no_console{"LDPLAYER_CONSOLE", std::nullopt};
    fs::path conf, player;
    std::string original;
};

TEST(BluestacksRestart, StopsPatchesRelaunchesWaitsVerifiesAndReKeys) {
    BlueStacks bs;
    const int new_port = testsupport::free_tcp_port();
    bs.start({{"status_port", 0}});
    const std::string S = bs.serial();
    bs.knobs({{"status_port", new_port}});  // the relaunched player picks another port
    const std::string N = "127.0.0.1:" + std::to_string(new_port);

    EXPECT_TRUE(core::is_restart_marker(bs.prepare()));
    EXPECT_EQ(bs.log, (std::vector<std::string>{
                          S + ": Restarting BlueStacks to apply native Custom 960x540 (160 DPI) and gameplay ads OFF. "
                              "This Start attempt will end after the restart.",
                          S + ": Waiting for the restarted BlueStacks instance (up to 120 seconds).",
                          N + ": BlueStacks restarted successfully. Open the game, wait until it is fully loaded, "
                              "then press Start Bot again."}));

    // The first player was asked to close, and the same program was started again
    // for the same instance in its own folder.
    const auto launches = fakes::player_launches(bs.folder);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(fakes::player_exits(bs.folder), (std::vector<std::pair<long, std::string>>{{launches[0].pid, "WM_CLOSE"}}));
    EXPECT_EQ(launches[1].args, (std::vector<std::string>{"--instance", "Pie64"}));
    EXPECT_EQ(fs::path(launches[1].cwd), bs.folder);
    EXPECT_EQ(bs.live_players(), std::vector<long>{launches[1].pid});

    // The file: ads off and the custom resolution, every other byte kept; the
    // backups hold the state before, the marker is gone.
    const std::string p = std::to_string(bs.port), q = std::to_string(new_port);
    EXPECT_EQ(bs.conf_bytes(), "bst.enable_programmatic_ads=\"0\"\r\n"
                               "bst.instance.Pie64.adb_port=\"" + p + "\"\r\n"
                               "bst.instance.Pie64.dpi=\"160\"\r\n"
                               "bst.instance.Pie64.fb_height=\"540\"\r\n"
                               "bst.instance.Pie64.fb_width=\"960\"\r\n"
                               "bst.instance.Pie64.status.adb_port=\"" + q + "\"\r\n"
                               "bst.custom_resolutions=\"960 x 540\"\r\n"
                               "bst.instance.Pie64.custom_resolution_selected=\"1\"\r\n");
    EXPECT_EQ(testsupport::read_file(emulators::side_file(bs.conf, emulators::ADS_BACKUP_SUFFIX)), bs.original);
    EXPECT_EQ(testsupport::read_file(emulators::side_file(bs.conf, emulators::RESOLUTION_BACKUP_SUFFIX)),
              bs.original_ads_off());
    EXPECT_FALSE(bs.settings_marker());

    // The display overrides were cleared on the new device; the record and the run list moved.
    EXPECT_EQ(testsupport::read_file(bs.folder / "device.trace"), "wm size reset\nwm density reset\n");
    EXPECT_EQ(bs.names(), std::vector<std::string>{N});
    EXPECT_EQ(core::emulatorlist().copy(), (std::vector<std::string>{"other", N}));

    // Prepared again, it is ready as it stands.
    bs.log.clear();
    const auto again = emulators::prepare_emulator_settings(N, [&](const std::string& l) { bs.log.push_back(l); });
    EXPECT_EQ(std::get_if<std::string>(&again) ? *std::get_if<std::string>(&again) : "", N);
    EXPECT_TRUE(bs.log.empty());
}

TEST(BluestacksRestart, TheBotStartEndsTheAttemptAfterIt) {
    BlueStacks bs;
    bs.start({{"adb_connect", true}});
    const std::string S = bs.serial();
    const auto log = bs.bot_start();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], S + ": BlueStacks restarted successfully. Open the game, wait until it is fully "
                                       "loaded, then press Start Bot again.");
    EXPECT_EQ(log.back(), S + ": Start attempt ended after emulator settings preparation. No new bot workers were "
                              "started. Open the game, wait until it is fully loaded, then press Start Bot again.");
    EXPECT_TRUE(core::threads().copy().empty());
    EXPECT_TRUE(core::startedemulators().copy().empty());
}

// A stop once the restart has begun ends the attempt; the settings marker stays
// and the record keeps its serial, so the next start restarts it again.
TEST(BluestacksRestart, AStopAfterThePlayerWasStoppedLeavesTheMarkerAndTheRecord) {
    struct Case {
        std::string name;
        json knobs;  // of the relaunched player
        std::function<bool(BlueStacks&)> stop;
        std::string trace;  // display overrides cleared on the restarted device
    };
    const std::vector<Case> cases = {
        {"during the wait for the boot", {{"boot_delay_ms", 400}},
         [](BlueStacks& bs) {
             return !bs.log.empty() && bs.log.back().find("Waiting for the restarted BlueStacks") != std::string::npos;
         },
         ""},
        // The first stop test after the overrides were cleared is the
        // verification's, which finds the display ready; the next one follows it.
        {"after the display was verified", json::object(),
         [calls = 0](BlueStacks& bs) mutable {
             return testsupport::read_file(bs.folder / "device.trace").find("wm density reset") != std::string::npos &&
                    ++calls == 2;
         },
         "wm size reset\nwm density reset\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlueStacks bs;
        bs.start();
        auto knobs = c.knobs;
        knobs["status_port"] = testsupport::free_tcp_port();  // a restart that ended would re-key
        bs.knobs(knobs);
        bs.stop_when = [&bs, stop = c.stop]() mutable { return stop(bs); };
        EXPECT_TRUE(core::is_restart_marker(bs.prepare()));
        EXPECT_EQ(bs.log.size(), 2u);  // restarting, waiting: neither success nor failure
        EXPECT_TRUE(bs.settings_marker());
        EXPECT_EQ(testsupport::read_file(emulators::side_file(bs.conf, emulators::SETTINGS_MARKER_SUFFIX)),
                  "{\"restart_required\": true}");
        EXPECT_NE(bs.conf_bytes().find("bst.instance.Pie64.custom_resolution_selected=\"1\""), std::string::npos);
        EXPECT_EQ(bs.live_players(2).size(), 1u);  // started again all the same
        EXPECT_EQ(testsupport::read_file(bs.folder / "device.trace"), c.trace);
        EXPECT_EQ(bs.names(), std::vector<std::string>{bs.serial()});
        EXPECT_EQ(core::emulatorlist().copy(), (std::vector<std::string>{"other", bs.serial()}));
    }
}

TEST(BluestacksRestart, APlayerThatIgnoresCloseIsEndedBeforeTheFileChanges) {
    BlueStacks bs;
    bs.start({{"ignore_close", true}, {"adb_connect", true}});
    const long first = fakes::player_launches(bs.folder).at(0).pid;
    std::vector<std::string> seen;
    emulators::set_config_edit_observer([&](const std::string& stage, const fs::path&) {
        if (stage == "before-write") seen.push_back(fakes::process_alive(first) ? "running" : "ended");
    });
    EXPECT_TRUE(core::is_restart_marker(bs.prepare()));
    emulators::set_config_edit_observer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"ended", "ended"}));  // the ads edit, then the resolution edit
    EXPECT_TRUE(fakes::player_exits(bs.folder).empty());             // it did not close: it was ended
    EXPECT_EQ(bs.log.back(), bs.serial() + ": BlueStacks restarted successfully. Open the game, wait until it is fully "
                                           "loaded, then press Start Bot again.");
}

TEST(BluestacksRestart, FailuresLeaveWhatTheStateTableSays) {
    struct Case {
        std::string name;
        json knobs;
        std::function<void(BlueStacks&)> arrange;
        std::string sentence;
        std::string answer;  // "no value" before anything changed, else "marker"
        bool patched;        // the file has ads off
        bool marker;         // the settings marker is left
        size_t launches;     // players started in all
        std::string program = "HD-Player.exe";
    };
    const std::vector<Case> cases = {
        {"malformed boot identity", json::object(),
         [](BlueStacks& bs) {
             std::ofstream(bs.folder / "device.state", std::ios::app) << "boot-id=1234-not-an-id\n";
         },
         "Cannot verify the Android boot identity before restarting", "no value", false, false, 1},
        {"not the player program", json::object(), nullptr, "", "no value", false, false, 1, "HD-Player64.exe"},
        {"BlueStacks restores the ads preference", {{"restore_ads", true}, {"adb_connect", true}}, nullptr,
         "BlueStacks restored the ads preference during startup. This version requires disabling it through "
         "Settings > Preferences",
         "marker", false, true, 2},
        {"BlueStacks drops the custom resolution", {{"drop_resolution", true}, {"adb_connect", true}}, nullptr,
         "BlueStacks did not keep the Custom 960x540 resolution settings after restart", "marker", true, true, 2},
        {"the file changes under the ads edit", json::object(),
         [](BlueStacks& bs) {
             emulators::set_config_edit_observer([&bs](const std::string& stage, const fs::path& path) {
                 if (stage == "before-write") testsupport::write_file(path, bs.conf_bytes() + "bst.theirs=\"1\"\r\n");
             });
         },
         "BlueStacks changed its configuration during the ads check. Press Start again.", "marker", false, true, 2},
        // The patch is proved on the content first: a file it cannot change
        // stops nothing, and the emulator is skipped with the reason.
        {"a custom-resolution list the patch cannot read", json::object(),
         [](BlueStacks& bs) {
             bs.original += "bst.custom_resolutions=960 x 540\r\n";
             testsupport::write_file(bs.conf, bs.original);
         },
         "BlueStacks setting bst.custom_resolutions cannot be read; BlueStacks was not stopped and nothing was changed",
         "no value", false, false, 1},
        {"a width both quoted and unquoted", json::object(),
         [](BlueStacks& bs) {
             bs.original += "bst.instance.Pie64.fb_width=1280\r\n";
             testsupport::write_file(bs.conf, bs.original);
         },
         "BlueStacks setting bst.instance.Pie64.fb_width is ambiguous; BlueStacks was not stopped and nothing was "
         "changed",
         "no value", false, false, 1},
        {"the instance never completes its boot", json::object(),
         [](BlueStacks& bs) { bs.knobs({{"boot_completed", "0"}}); },
         "BlueStacks restart timed out. Wait for it to boot, then Load Emulators and Start again", "marker", true,
         true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlueStacks bs;
        bs.start(c.knobs, c.program);
        if (c.arrange) c.arrange(bs);
        const auto outcome = bs.prepare();
        emulators::set_config_edit_observer(nullptr);
        EXPECT_EQ(core::is_restart_marker(outcome) ? "marker" : "no value", c.answer);
        ASSERT_FALSE(bs.log.empty());
        const std::string failed = bs.serial() + ": Emulator settings preparation failed: ";
        if (c.sentence.empty()) {
            EXPECT_EQ(bs.log.back().rfind(failed + "Expected BlueStacks HD-Player.exe, but PID ", 0), 0u) << bs.log.back();
        } else {
            EXPECT_EQ(bs.log.back(), failed + c.sentence + ". Bot not started for this instance.");
        }
        EXPECT_EQ(bs.conf_bytes().find("ads=\"0\"") != std::string::npos, c.patched);
        EXPECT_EQ(bs.settings_marker(), c.marker);
        EXPECT_EQ(bs.live_players(c.launches).size(), 1u);  // running, or started again
        EXPECT_EQ(fakes::player_launches(bs.folder).size(), c.launches);
        EXPECT_EQ(bs.names(), std::vector<std::string>{bs.serial()});
        if (c.answer == "no value") {
            EXPECT_EQ(bs.log.size(), 1u);  // nothing about a restart
            EXPECT_EQ(bs.conf_bytes(), bs.original);
        }
    }
}

// The restart's first change is its marker: a marker that cannot be written
// skips the emulator, and the next start tries again.
TEST(BluestacksRestart, AMarkerThatCannotBeWrittenSkipsTheEmulator) {
    BlueStacks bs;
    bs.start();
    const auto marker = emulators::side_file(bs.conf, emulators::SETTINGS_MARKER_SUFFIX);
    fs::create_directory(marker);  // what stands there is no file
    EXPECT_EQ(bs.prepare().index(), core::PrepareOutcome(std::monostate{}).index());
    EXPECT_EQ(bs.log, std::vector<std::string>{bs.serial() + ": Emulator settings preparation failed: " +
                                               marker.string() +
                                               " cannot be written: Is a directory; BlueStacks was not stopped and "
                                               "nothing was changed. Bot not started for this instance."});
    EXPECT_EQ(bs.conf_bytes(), bs.original);
    EXPECT_EQ(bs.live_players().size(), 1u);
    EXPECT_EQ(fakes::player_launches(bs.folder).size(), 1u);
}

// A user without administrator rights may read bluestacks.conf but not write
// it. Finding that out before anything is stopped skips the emulator with the
// reason and what to do, at every start, instead of stopping BlueStacks each
// time only to fail the write. Its folder may be read-only too: then the marker
// cannot be written either, and that says so.
TEST(BluestacksRestart, AFileThisUserMayNotWriteStopsNothing) {
    for (const bool folder_too : {false, true}) {
        SCOPED_TRACE(folder_too ? "file and folder" : "file");
        BlueStacks bs;
        bs.start();
        const auto marker = emulators::side_file(bs.conf, emulators::SETTINGS_MARKER_SUFFIX);
        std::optional<testsupport::Unwritable> locked_folder;
        std::optional<testsupport::Unwritable> locked_file;
        if (folder_too) {
            locked_folder.emplace(bs.conf.parent_path());
            bs.knobs({{"adb_connect", true}});  // the file itself can be written: only the folder is locked
        } else {
            locked_file.emplace(bs.conf);
        }
        for (int start = 0; start < 2; ++start) {
            bs.log.clear();
            EXPECT_EQ(bs.prepare().index(), core::PrepareOutcome(std::monostate{}).index());
            const std::string failed = bs.serial() + ": Emulator settings preparation failed: ";
            const std::string advice = folder_too ? "write in " + bs.conf.parent_path().string()
                                                  : "change that file";
            EXPECT_EQ(bs.log, std::vector<std::string>{
                                  failed + (folder_too ? marker : bs.conf).string() +
                                  " cannot be written: Operation not permitted; BlueStacks was not stopped and nothing was changed. Run this program as "
                                  "administrator, or give your Windows user permission to " + advice +
                                  ". Bot not started for this instance."});
        }
        // Nothing was asked to close or started again; no marker, not a byte changed.
        EXPECT_TRUE(fakes::player_exits(bs.folder).empty());
        EXPECT_EQ(fakes::player_launches(bs.folder).size(), 1u);
        EXPECT_EQ(bs.live_players().size(), 1u);
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(bs.conf_bytes(), bs.original);
    }
}

// The player ends just as the wait for it runs out: ending it by force then
// fails with error 5 (access denied), as Windows answers for a process that has
// ended. It is stopped: the restart goes on rather than leave it stopped and
// unpatched.
TEST(BluestacksRestart, APlayerThatEndsAsTheWaitRunsOutCountsAsStopped) {
    struct LateExit : platform::ProcessSystem {
        std::shared_ptr<platform::ProcessSystem> real = platform::process_system();
        bool first_wait = true;
        platform::ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
            return real->OpenProcess(access, inherit, pid);
        }
        bool QueryFullProcessImageNameW(platform::ProcessHandle p, std::uint32_t flags, int chars,
                                        std::string* path) override {
            return real->QueryFullProcessImageNameW(p, flags, chars, path);
        }
        std::uint32_t WaitForSingleObject(platform::ProcessHandle p, std::uint32_t ms) override {
            const auto result = real->WaitForSingleObject(p, ms);
            if (!first_wait || ms != emulators::PLAYER_CLOSE_WAIT_MS) return result;
            first_wait = false;
            return platform::WAIT_TIMEOUT_RESULT;  // it ended, but too late for this wait
        }
        bool TerminateProcess(platform::ProcessHandle p, std::uint32_t code) override {
            return real->TerminateProcess(p, code);
        }
        bool CloseHandle(platform::ProcessHandle h) override { return real->CloseHandle(h); }
    };
    BlueStacks bs;
    bs.start({{"adb_connect", true}});
    auto late = std::make_shared<LateExit>();
    platform::set_process_system(late);
    const auto outcome = bs.prepare();
    platform::set_process_system(nullptr);
    EXPECT_FALSE(late->first_wait);
    EXPECT_TRUE(core::is_restart_marker(outcome));
    EXPECT_EQ(bs.log.back(), bs.serial() + ": BlueStacks restarted successfully. Open the game, wait until it is fully "
                                           "loaded, then press Start Bot again.");
    EXPECT_NE(bs.conf_bytes().find("ads=\"0\""), std::string::npos);
    EXPECT_EQ(fakes::player_launches(bs.folder).size(), 2u);
}

TEST(StopBluestacksPlayer, EndsOnlyThePlayerProgram) {
    BlueStacks bs;
    // Another program with a window: refused, untouched, no message posted.
    const auto other = fakes::install("fake_player", bs.folder, "HD-Player.exe.bak");
    const long pid = fakes::start_detached(other, {"--instance", "Pie64"}, bs.folder);
    ASSERT_TRUE(fakes::wait_for_port(bs.port));
    platform::sim::Desktop desktop(bs.dir / "desktop.json");
    platform::WindowHandle top = 0;
    for (const auto& w : desktop.read().windows)
        if (w.pid == static_cast<std::uint32_t>(pid) && w.parent == 0) top = w.handle;
    ASSERT_NE(top, 0);
    try {
        emulators::stop_bluestacks_player(static_cast<std::uint32_t>(pid), top);
        ADD_FAILURE();
    } catch (const core::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "Process identity changed; refusing to close a different application");
    }
    EXPECT_TRUE(desktop.take_messages(top).empty());
    EXPECT_TRUE(fakes::process_alive(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    fakes::wait_until_ended(pid);

    // A process that is gone: the Windows error of the open.
    EXPECT_THROW(emulators::stop_bluestacks_player(static_cast<std::uint32_t>(pid), top), core::OsError);
}

// An LDPlayer instance 0 at 1280x720 on its console, running.
struct LdPlayer : Rig {
    LdPlayer() : Rig("LDPlayer9") {
        console = fakes::install("fake_ldconsole", folder, "ldconsole.exe");
        fakes::install("fake_player", folder, "dnplayer.exe");
        state({{"instances", {{{"index", 0}, {"name", "LDPlayer"}, {"port", port}, {"width", 1280}, {"height", 720},
                               {"dpi", 240}}}}});
        knobs({{"adb_connect", true}});
    }
    void state(const json& j) { std::ofstream(folder / "ldconsole-state.json") << j.dump(); }
    json state() {
        std::ifstream in(folder / "ldconsole-state.json");
        return json::parse(in);
    }
    void change(const std::function<void(json&)>& fn) {
        auto s = state();
        fn(s);
        state(s);
    }
    void start() {
        const auto run = testsupport::run(console, {"launch", "--index", "0"});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_TRUE(server.wait_for(serial()));
        fs::remove(folder / "ldconsole-calls.txt");
    }
    // The console's calls without the listing polls.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (auto& c : fakes::console_calls(folder))
            if (c != "list2") out.push_back(c);
        return out;
    }

    fs::path console;
    testsupport::ScopedEnv console_env{"LDPLAYER_CONSOLE", (dir / "LDPlayer9" / "ldconsole.exe").string()};
};

const std::string BOOT_ID_CALL = "adb --index 0 --command shell cat /proc/sys/kernel/random/boot_id";

TEST(LdplayerRestart, QuitModifyLaunchWaitVerifyAndReKey) {
    LdPlayer ld;
    ld.start();
    const int new_port = testsupport::free_tcp_port();
    ld.change([&](json& s) {
        s["instances"][0]["next_port"] = new_port;
        s["faults"]["stale_boot_id_calls"] = 2;  // the console reports the old boot id twice more
    });
    const std::string S = ld.serial(), N = "127.0.0.1:" + std::to_string(new_port);

    EXPECT_TRUE(core::is_restart_marker(ld.prepare()));
    EXPECT_EQ(ld.log,
              (std::vector<std::string>{
                  S + ": Unsupported LDPlayer display (native/effective/screenshot: ('1280x720', '1280x720', "
                      "'1280x720')).",
                  S + ": Restarting LDPlayer instance 0 to apply native 960x540 (160 DPI) through LDPlayer settings. "
                      "This Start attempt will end after the restart.",
                  S + ": Waiting for the restarted LDPlayer instance (up to 120 seconds).",
                  N + ": LDPlayer restarted successfully. Open the game, wait until it is fully loaded, then press "
                      "Start Bot again. The bot has NOT started for this instance."}));
    // The lookup proved the instance by its boot id, then quit, the display set
    // while it was down, launch, and the boot id asked until it changed.
    const auto commands = ld.commands();
    ASSERT_GE(commands.size(), 7u);  // two passes saw the old boot id
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
              (std::vector<std::string>{BOOT_ID_CALL, "quit --index 0", "modify --index 0 --resolution 960,540,160",
                                        "launch --index 0"}));
    for (size_t i = 4; i < commands.size(); ++i) EXPECT_EQ(commands[i], BOOT_ID_CALL);
    const auto launches = fakes::player_launches(ld.folder);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(fakes::player_exits(ld.folder), (std::vector<std::pair<long, std::string>>{{launches[0].pid, "SIGTERM"}}));
    EXPECT_EQ(ld.state()["instances"][0]["width"], 960);
    EXPECT_EQ(testsupport::read_file(ld.folder / "device.trace"), "wm size reset\nwm density reset\n");
    EXPECT_EQ(ld.names(), std::vector<std::string>{N});
    EXPECT_EQ(core::emulatorlist().copy(), (std::vector<std::string>{"other", N}));
}

TEST(LdplayerRestart, TheBotStartEndsTheAttemptAfterIt) {
    LdPlayer ld;
    ld.start();
    const std::string S = ld.serial();
    const auto log = ld.bot_start();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], S + ": LDPlayer restarted successfully. Open the game, wait until it is fully "
                                       "loaded, then press Start Bot again. The bot has NOT started for this instance.");
    EXPECT_EQ(log.back(), S + ": Start attempt ended after emulator settings preparation. No new bot workers were "
                              "started. Open the game, wait until it is fully loaded, then press Start Bot again.");
    EXPECT_TRUE(core::threads().copy().empty());
}

// A stop once the instance was asked to quit ends the attempt with the marker
// and the old record; the instance is launched again, and its display is set only
// when the stop came after the stop wait.
TEST(LdplayerRestart, AStopEndsTheAttemptWithTheOldRecord) {
    struct Case {
        std::string name;
        std::function<bool(LdPlayer&)> stop;
        std::vector<std::string> commands;
        int width;
        size_t lines;
    };
    const std::vector<Case> cases = {
        {"during the stop wait",
         [](LdPlayer& ld) {
             const auto calls = fakes::console_calls(ld.folder);
             return std::find(calls.begin(), calls.end(), "quit --index 0") != calls.end();
         },
         {BOOT_ID_CALL, "quit --index 0", "launch --index 0"}, 1280, 2},
        {"during the wait for the boot",
         [](LdPlayer& ld) {
             return !ld.log.empty() && ld.log.back().find("Waiting for the restarted LDPlayer") != std::string::npos;
         },
         {BOOT_ID_CALL, "quit --index 0", "modify --index 0 --resolution 960,540,160", "launch --index 0"}, 960, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LdPlayer ld;
        ld.start();
        ld.stop_when = [&ld, &c] { return c.stop(ld); };
        EXPECT_TRUE(core::is_restart_marker(ld.prepare()));
        EXPECT_EQ(ld.log.size(), c.lines);
        EXPECT_EQ(ld.commands(), c.commands);
        EXPECT_EQ(ld.state()["instances"][0]["width"], c.width);
        EXPECT_EQ(ld.live_players(2).size(), 1u);
        EXPECT_EQ(ld.names(), std::vector<std::string>{ld.serial()});
    }
}

TEST(LdplayerRestart, FailuresStillLaunchTheInstanceOnceItWasAskedToQuit) {
    struct Case {
        std::string name;
        json faults;
        std::string sentence;
        std::vector<std::string> commands;
        int width;
        size_t launches;
        size_t alive;
    };
    const std::vector<Case> cases = {
        {"the instance does not stop", {{"quit_ignored", true}},
         "LDPlayer did not shut down; native settings were not changed",
         {BOOT_ID_CALL, "quit --index 0", "launch --index 0"}, 1280, 1, 1},
        {"the instance leaves the list", {{"vanish_on_quit", true}},
         "LDPlayer instance disappeared from list2; native settings were not changed",
         {BOOT_ID_CALL, "quit --index 0", "launch --index 0"}, 0, 1, 0},
        // Running 0 is not enough: the player or the machine still has a process.
        {"the row keeps the player's process", {{"quit_row", {{"running", 0}, {"pid", 4242}, {"vm_pid", -1}}}},
         "LDPlayer did not shut down; native settings were not changed",
         {BOOT_ID_CALL, "quit --index 0", "launch --index 0"}, 1280, 2, 1},
        {"the row keeps the machine's process", {{"quit_row", {{"running", 0}, {"pid", 0}, {"vm_pid", 4243}}}},
         "LDPlayer did not shut down; native settings were not changed",
         {BOOT_ID_CALL, "quit --index 0", "launch --index 0"}, 1280, 2, 1},
        {"the display cannot be set", {{"modify_error", "error: the instance is busy"}}, "error: the instance is busy",
         {BOOT_ID_CALL, "quit --index 0", "modify --index 0 --resolution 960,540,160", "launch --index 0"}, 1280, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LdPlayer ld;
        ld.start();
        ld.change([&](json& s) { s["faults"] = c.faults; });
        EXPECT_TRUE(core::is_restart_marker(ld.prepare()));
        ASSERT_FALSE(ld.log.empty());
        EXPECT_EQ(ld.log.back(),
                  ld.serial() + ": Emulator settings preparation failed: " + c.sentence + ". Bot not started for this instance.");
        EXPECT_EQ(ld.commands(), c.commands);
        if (c.width) {
            EXPECT_EQ(ld.state()["instances"][0]["width"], c.width);
        }
        if (c.alive == 0)  // a player that was asked to end takes a moment
            for (const long pid : ld.live_players(c.launches)) fakes::wait_until_ended(pid, 2);
        EXPECT_EQ(ld.live_players(c.launches).size(), c.alive);
        EXPECT_EQ(ld.names(), std::vector<std::string>{ld.serial()});
    }
}

TEST(LdplayerRestart, AnInstanceThatCannotBeProvedIsSkippedUntouched) {
    LdPlayer ld;
    ld.start();
    ld.change([](json& s) { s["instances"][0]["boot_id"] = "00000000-0000-4000-8000-000000000000"; });
    EXPECT_EQ(std::holds_alternative<std::monostate>(ld.prepare()), true);
    EXPECT_EQ(ld.log.back(), ld.serial() + ": Emulator settings preparation failed: Cannot uniquely map this ADB device "
                                           "to a running LDPlayer instance. No settings were changed. Check "
                                           "LDPLAYER_CONSOLE and Load Emulators again. Bot not started for this instance.");
    EXPECT_EQ(ld.commands(), std::vector<std::string>{BOOT_ID_CALL});
    EXPECT_EQ(ld.live_players().size(), 1u);
}

}  // namespace
