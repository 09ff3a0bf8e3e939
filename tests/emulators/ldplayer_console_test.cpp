#include "emulators/ldplayer_console.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "emu_support.h"
#include "platform/drives.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using emulators::find_ldconsole;

const char* const RECORD = "echo \"$(basename \"$0\") $*\" >> \"$CALLS\"\n";

// A hermetic place to look for consoles: an empty working directory, fake
// programs first on PATH, drives C:, D:, E: under one folder, LDPLAYER_CONSOLE unset.
struct ConsoleFixture {
    ConsoleFixture()
        : cwd(programs.dir / "cwd"),
          calls_env("CALLS", programs.calls_file().string()),
          drives_env(platform::SIM_DRIVES_ENV, (programs.dir / "drives").string()) {
        fs::create_directories(programs.dir / "cwd");
        enter = std::make_unique<testsupport::ScopedCwd>(programs.dir / "cwd");
        powershell("");
    }
    fs::path drive(char letter) { return *platform::drive_root(letter); }
    fs::path console_at(const fs::path& p, const std::string& body = "") {
        return programs.add_at(p, std::string(RECORD) + body);
    }
    void powershell(const std::string& body) { programs.add("powershell.exe", std::string(RECORD) + body); }

    emutest::FakePrograms programs;
    fs::path cwd;
    testsupport::ScopedEnv calls_env;
    testsupport::ScopedEnv drives_env;
    testsupport::ScopedEnv no_console{"LDPLAYER_CONSOLE", std::nullopt};
    std::unique_ptr<testsupport::ScopedCwd> enter;
};

TEST(FindLdconsole, EnvironmentFirstThenPathThenFixedFolders) {
    ConsoleFixture f;
    const auto fixed = f.console_at(f.drive('C') / "LDPlayer/LDPlayer9/ldconsole.exe");
    const auto on_path = f.programs.add("dnconsole.exe", "");
    const auto named = f.console_at(f.programs.dir / "named/ldconsole.exe");

    {
        testsupport::ScopedEnv env("LDPLAYER_CONSOLE", (f.programs.dir / "named/./sub/../ldconsole.exe").string());
        fs::create_directories(f.programs.dir / "named/sub");
        EXPECT_EQ(find_ldconsole(), named.string());  // normalised
    }
    testsupport::ScopedEnv missing("LDPLAYER_CONSOLE", (f.programs.dir / "nothing.exe").string());
    EXPECT_EQ(find_ldconsole(), on_path.string());
    // ldconsole.exe before dnconsole.exe; the working directory before PATH.
    const auto here = f.console_at(f.cwd / "ldconsole.exe");
    EXPECT_EQ(find_ldconsole(), fs::canonical(here).string());
    fs::remove(here);
    fs::remove(on_path);
    EXPECT_EQ(find_ldconsole(), fixed.string());
    EXPECT_TRUE(f.programs.calls().empty());  // no process query while a candidate exists
}

// Folders named in other scripts than Latin on PATH and in LDPLAYER_CONSOLE,
// between entries that cannot be used: found, never an exception.
TEST(FindLdconsole, NonAsciiFoldersOnPathAndInTheVariable) {
    ConsoleFixture f;
    const auto folder = f.programs.dir / "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87";
    const auto console = f.console_at(folder / "dnconsole.exe");
    testsupport::write_file(f.programs.dir / "a-file", "");
    testsupport::ScopedEnv path("PATH", (f.programs.dir / "absent").string() + "::" + (f.programs.dir / "a-file").string() +
                                            ":\xFF\xFE:" + folder.string() + ":/usr/bin:/bin");
    EXPECT_EQ(find_ldconsole(), console.string());
    const auto named = f.console_at(f.programs.dir / "\xD0\x9B\xD0\x94" / "ldconsole.exe");
    testsupport::ScopedEnv env("LDPLAYER_CONSOLE", named.string());
    EXPECT_EQ(find_ldconsole(), named.string());
}

TEST(FindLdconsole, TheDriveDecidesBeforeTheFileName) {
    ConsoleFixture f;
    const auto c_dn = f.console_at(f.drive('C') / "LDPlayer/LDPlayer9/dnconsole.exe");
    f.console_at(f.drive('D') / "LDPlayer/LDPlayer9/ldconsole.exe");
    fs::create_directories(f.drive('C') / "Program Files/LDPlayer/LDPlayer9/ldconsole.exe");  // a folder: no
    EXPECT_EQ(find_ldconsole(), c_dn.string());
    const auto paths = emulators::ldconsole_fixed_paths();
    ASSERT_EQ(paths.size(), 24u);
    EXPECT_EQ(paths[0], f.drive('C') / "LDPlayer/LDPlayer9/ldconsole.exe");
    EXPECT_EQ(paths[3], f.drive('C') / "Program Files/LDPlayer/LDPlayer9/dnconsole.exe");
    EXPECT_EQ(paths[23], f.drive('E') / "LDPlayer/LDPlayer4/dnconsole.exe");
}

TEST(FindLdconsole, BesideARunningPlayerThatPowerShellReports) {
    ConsoleFixture f;
    const auto games = f.programs.dir / "Games/LD";
    f.console_at(games / "ldconsole.exe");
    f.powershell("echo\necho '  " + (f.programs.dir / "Other/dnplayer.exe").string() + "  '\necho '" +
                 (games / "dnplayer.exe").string() + "'\n");
    EXPECT_EQ(find_ldconsole(), (games / "ldconsole.exe").string());
    EXPECT_EQ(f.programs.calls(),
              std::vector<std::string>{"powershell.exe -NoProfile -NonInteractive -Command Get-CimInstance "
                                       "Win32_Process -Filter \"Name='dnplayer.exe' OR Name='ldplayer.exe'\" | "
                                       "Select-Object -ExpandProperty ExecutablePath"});
    // A failing query counts as none, even when it printed a usable path.
    f.powershell("echo '" + (games / "dnplayer.exe").string() + "'\nexit 1\n");
    EXPECT_EQ(find_ldconsole(), std::nullopt);
    fs::remove(f.programs.dir / "bin/powershell.exe");
    EXPECT_EQ(find_ldconsole(), std::nullopt);
}

TEST(FindLdconsole, AQueryThatHangsIsGivenUpAfterEightSeconds) {
    ConsoleFixture f;
    f.powershell("exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(find_ldconsole(), std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 7.5);
    EXPECT_LT(seconds, 15);
}

TEST(LdplayerConsoleCommand, ExitStatusTimeOutAndErrorPhrases) {
    ConsoleFixture f;
    const auto console = f.console_at(f.programs.dir / "ld/ldconsole.exe",
                                      "case \"$1\" in\n"
                                      "ok) printf 'line 1\\r\\nline 2\\n'; echo 'warning: errors ahead' >&2;;\n"
                                      "fail) echo 'Error: cannot'; exit 2;;\n"
                                      "stderr) echo 'all fine'; printf '  invalid index\\n' >&2;;\n"
                                      "slow) exec sleep 30;;\n"
                                      "esac\n");
    const auto path = console.string();
    EXPECT_EQ(emulators::ldplayer_console_command(path, {"ok"}), "line 1\nline 2\n");
    try {
        emulators::ldplayer_console_command(path, {"fail"});
        FAIL();
    } catch (const core::ExternalProgramError& e) {  // the status decides before the output is read
        EXPECT_FALSE(e.timed_out());
        EXPECT_EQ(e.exit_code(), 2);
    }
    try {
        emulators::ldplayer_console_command(path, {"stderr"});
        FAIL();
    } catch (const core::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "all fine\n  invalid index");
    }
    try {
        emulators::ldplayer_console_command(path, {"slow"}, 0.5);
        FAIL();
    } catch (const core::ExternalProgramError& e) {
        EXPECT_TRUE(e.timed_out());
    }
    EXPECT_THROW(emulators::ldplayer_console_command((f.programs.dir / "none.exe").string(), {"list2"}),
                 core::OsError);
}

TEST(LdplayerConsoleCommand, ArgumentsNeverReachAShell) {
    ConsoleFixture f;
    const auto console = f.console_at(f.programs.dir / "ld/ldconsole.exe", "printf '%s|' \"$@\"\n");
    const std::string name = "x; touch pwned $(touch pwned2) `touch pwned3`";
    EXPECT_EQ(emulators::ldplayer_console_command(console.string(), {"rename", "--name", name, ""}),
              "rename|--name|" + name + "||");
    EXPECT_FALSE(fs::exists(f.cwd / "pwned"));
    EXPECT_FALSE(fs::exists(f.cwd / "pwned2"));
    EXPECT_FALSE(fs::exists(f.cwd / "pwned3"));
}

TEST(SetLdplayerResolution, ModifyWithTheGivenOrFoundConsole) {
    ConsoleFixture f;
    EXPECT_THROW(
        {
            try {
                emulators::set_ldplayer_resolution(3);
            } catch (const core::RuntimeError& e) {
                EXPECT_STREQ(e.what(), "LDPlayer console was not found");
                throw;
            }
        },
        core::RuntimeError);
    const auto given = f.console_at(f.programs.dir / "given/dnconsole.exe", "echo done\n");
    EXPECT_EQ(emulators::set_ldplayer_resolution(3, 960, 540, 160, given.string()), "done\n");
    const auto found = f.console_at(f.drive('E') / "LDPlayer/LDPlayer4/ldconsole.exe");
    emulators::set_ldplayer_resolution(0);
    emulators::set_ldplayer_resolution(7, 540, 960, 240, std::string());
    EXPECT_EQ(f.programs.calls(),
              (std::vector<std::string>{"powershell.exe -NoProfile -NonInteractive -Command Get-CimInstance "
                                        "Win32_Process -Filter \"Name='dnplayer.exe' OR Name='ldplayer.exe'\" | "
                                        "Select-Object -ExpandProperty ExecutablePath",
                                        "dnconsole.exe modify --index 3 --resolution 960,540,160",
                                        "ldconsole.exe modify --index 0 --resolution 960,540,160",
                                        "ldconsole.exe modify --index 7 --resolution 540,960,240"}));
    (void)found;
}

TEST(LdplayerInstances, NamesFromTheListCommand) {
    ConsoleFixture f;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(emulators::get_ldplayer_instances().empty());
    EXPECT_EQ(testsupport::captured_stdout(), "LDConsole not found.\n");

    f.console_at(f.drive('C') / "LDPlayer/LDPlayer9/ldconsole.exe",
                 "[ \"$1\" = list ] || exit 9\n"
                 "if [ -f \"$0.bad\" ]; then printf 'LD\\377\\n'; else printf 'LDPlayer\\r\\nLDPlayer-1\\nMy Farm\\n'; fi\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(emulators::get_ldplayer_instances(), (std::vector<std::string>{"LDPlayer", "LDPlayer-1", "My", "Farm"}));
    EXPECT_EQ(testsupport::captured_stdout(),
              "Found LDPlayer instances: ['LDPlayer', 'LDPlayer-1', 'My', 'Farm']\n");

    testsupport::write_file(f.drive('C') / "LDPlayer/LDPlayer9/ldconsole.exe.bad", "");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(emulators::get_ldplayer_instances().empty());
    EXPECT_EQ(testsupport::captured_stdout(),
              "Error fetching LDPlayer instances: 'utf-8' codec can't decode byte 0xff in position 2\n");
}

TEST(LdplayerConsoleCandidates, BesideThePlayerFirstEachPathOnce) {
    ConsoleFixture f;
    const auto dir = f.programs.dir / "LDPlayer9";
    const auto ld = f.console_at(dir / "ldconsole.exe");
    const auto dn = f.console_at(dir / "dnconsole.exe");
    testsupport::ScopedEnv env("LDPLAYER_CONSOLE", (dir / "ldconsole.exe").string());
    EXPECT_EQ(emulators::ldplayer_console_candidates(dir / "dnplayer.exe"),
              (std::vector<std::string>{ld.string(), dn.string()}));
    fs::remove(ld);
    const auto other = f.console_at(f.programs.dir / "other/ldconsole.exe");
    testsupport::ScopedEnv env2("LDPLAYER_CONSOLE", other.string());
    EXPECT_EQ(emulators::ldplayer_console_candidates(dir / "dnplayer.exe"),
              (std::vector<std::string>{dn.string(), other.string()}));
}

}  // namespace
