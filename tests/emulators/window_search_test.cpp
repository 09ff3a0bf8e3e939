/*
 * Runs the search that leads from an ADB serial to a port, from there to the listening processes
 * through netstat, and on to one top window and its render child, with LDPlayer console rows as a
 * second source of processes. Each test builds a SearchFixture, scripts netstat and in some cases
 * a console as shell programs, puts windows on a simulated desktop and then searches. Only
 * matching numbers connect these parts: pids and handles printed by a script have to equal those
 * given to the windows. The recorded calls pile up over a test, so a check on them depends on the
 * searches run before it.
 */
#include "emulators/window_search.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "emu_support.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;
using emulators::EmulatorWindowPair;
using emulators::EmulatorWindows;
using emulators::find_emulator_window;

// The quoted 'EOF' keeps the shell from expanding anything in the lines. They must be empty or end
// with a newline, because the closing EOF has to stand on a line of its own; empty lines leave
// just the header row.
std::string netstat_script(const std::string& calls, const std::string& lines) {
    return "echo \"$@\" >> '" + calls + "'\ncat <<'EOF'\n  Proto  Local Address  Foreign Address  State  PID\n" + lines +
           "EOF\n";
}

// Fake programs on PATH (netstat.exe, a powershell.exe that finds nothing) and
// no LDPlayer console unless a test adds one.
struct SearchFixture {
    SearchFixture() {
        programs.add("powershell.exe", "exit 1\n");
    }
    void netstat(const std::string& lines) { programs.add("netstat.exe", netstat_script(programs.calls_file(), lines)); }
    // Turns the search's error into text for comparison. A search that succeeds gives "(found)",
    // which equals none of the expected sentences, and an exception of another type passes through
    // and fails the test.
    std::string failure(const std::string& serial) {
        EmulatorWindows windows;
        try {
            find_emulator_window(serial, windows);
        } catch (const core::RuntimeError& e) {
            return e.what();
        }
        return "(found)";
    }
    // Each search gets a new EmulatorWindows, so a second search in the same test cannot lean on
    // what the first one left in it.
    EmulatorWindowPair find(const std::string& serial) {
        EmulatorWindows windows;
        return find_emulator_window(serial, windows);
    }

    emutest::FakePrograms programs;
    emutest::SimDesktopFixture desk;
    // Keeps a console configured on the host out of the search. Tests that want a console declare
    // their own ScopedEnv after the fixture, so it is destroyed before this one.
    testsupport::ScopedEnv no_console{"LDPLAYER_CONSOLE", std::nullopt};
};

TEST(WindowSearch, FindsTheBlueStacksRenderWindowOfTheListeningProcess) {
    SearchFixture f;
    // emulator-5554 stands for port 5555; a decoy listens on 5554.
    f.netstat("  TCP  0.0.0.0:5554  0.0.0.0:0  LISTENING  999\n  TCP  127.0.0.1:5555  0.0.0.0:0  LISTENING  100\n");
    const auto decoy = f.desk.top(999, 1000, 620);
    // At 960x540 the decoy's child is larger than the real render window, so a search that took
    // 5554 literally would return a different pair.
    f.desk.child(decoy, "BlueStacksApp", 960, 540);
    const auto top = f.desk.top(100, 1000, 620, "Qt5154QWindowOwnDCIcon", "BlueStacks");
    // The input window covers 1280x720 against 320x180 for the render window, which shows that
    // class rank is compared before area.
    f.desk.child(top, "plrNativeInputWindowClass", 1280, 720);
    const auto render = f.desk.child(top, "BlueStacksApp", 320, 180);
    EXPECT_EQ(f.find("emulator-5554"), (EmulatorWindowPair{top, render}));
    // Checked before the loop below, whose three searches add further netstat calls to the same
    // record.
    EXPECT_EQ(f.programs.calls(), std::vector<std::string>{"-ano -p tcp"});
    for (const char* serial : {"127.0.0.1:5555", "localhost:5555", "[::1]:5555"})
        EXPECT_EQ(f.find(serial), (EmulatorWindowPair{top, render})) << serial;
}

TEST(WindowSearch, EqualRanksGoToTheLargerAreaThenTheLargerHandle) {
    SearchFixture f;
    f.netstat("  TCP  0.0.0.0:5565  0.0.0.0:0  LISTENING  7\n");
    platform::sim::Window t;
    t.pid = 7;
    t.width = 1000;
    t.height = 700;
    t.handle = 0x500;
    f.desk.desktop.add_window(t);
    // Handles are set by hand because the tie-break under test depends on their values.
    const auto add = [&](platform::WindowHandle h, const char* cls, int w, int hh) {
        platform::sim::Window c;
        c.pid = 7;
        c.parent = 0x500;
        c.handle = h;
        c.class_name = cls;
        c.width = w;
        c.height = hh;
        f.desk.desktop.add_window(c);
    };
    add(0x520, "RenderWindow", 960, 540);
    add(0x540, "RenderWindow", 640, 360);
    // 0x510 and 0x520 both cover 960 * 540 = 518400, so the larger handle, 0x520, wins. 0x540 has
    // the largest handle but covers only 230400, so the handle counts only between equal areas.
    add(0x510, "RenderWindow", 960, 540);
    EXPECT_EQ(f.find("localhost:5565"), (EmulatorWindowPair{0x500, 0x520}));
    // One more column gives 961 * 540 = 518940, just enough to beat 518400.
    add(0x530, "RenderWindow", 961, 540);
    EXPECT_EQ(f.find("[::1]:5565"), (EmulatorWindowPair{0x500, 0x530}));
}

TEST(WindowSearch, FailureSentencesNameWhatWasSeen) {
    SearchFixture f;
    // The listeners are given as 31, then 30, while the sentence lists them in ascending order.
    f.netstat("  TCP  0.0.0.0:5555  0.0.0.0:0  LISTENING  31\n  TCP  [::]:5555  [::]:0  LISTENING  30\n");
    // A ranked child with no area gives no candidate but is reported.
    const auto top = f.desk.top(30, 1000, 620);
    f.desk.child(top, "BlueStacksApp", 960, 0, "Render");
    f.desk.child(top, "Toolbar", 40, 500, "Tools");
    // Windows of the process that are invisible are never examined.
    const auto hidden = f.desk.top(31, 1000, 620);
    f.desk.child(hidden, "BlueStacksApp", 960, 540, "Hidden");
    f.desk.desktop.update_window(hidden, [](auto& w) { w.visible = false; });
    EXPECT_EQ(f.failure("127.0.0.1:5555"),
              "Could not uniquely identify the emulator render window for 127.0.0.1:5555 (matched 0 windows; "
              "processes [30, 31]; child windows: bluestacksapp/render, toolbar/tools). Keep the emulator open in "
              "windowed mode and try again.");

    f.desk.desktop.update_window(hidden, [](auto& w) { w.visible = true; });
    // top + 2 is the handle of the Render child, whose area goes from 0 to 960 * 540. Now both top
    // windows offer a candidate, and two candidates are an error even at equal rank and area: the
    // tie-break picks among the children of one top window, never between top windows.
    f.desk.desktop.update_window(top + 2, [](auto& w) { w.height = 540; });
    EXPECT_EQ(f.failure("127.0.0.1:5555"),
              "Could not uniquely identify the emulator render window for 127.0.0.1:5555 (matched 2 windows; "
              "processes [30, 31]; child windows: bluestacksapp/render, toolbar/tools, bluestacksapp/hidden). Keep "
              "the emulator open in windowed mode and try again.");
}

TEST(WindowSearch, WithoutListenerOrConsoleNothingMatches) {
    SearchFixture f;
    f.netstat("");
    // This window would match if process 30 were ever tied to the serial, so each failure below
    // shows that no process was found, not that no window was.
    const auto top = f.desk.top(30, 1000, 620);
    f.desk.child(top, "BlueStacksApp", 960, 540);
    const std::string tail = " (matched 0 windows; processes []; child windows: none). Keep the emulator open in "
                             "windowed mode and try again.";
    // A USB serial has no port: netstat is not even asked.
    EXPECT_EQ(f.failure("0123456789ABCDEF"),
              "Could not uniquely identify the emulator render window for 0123456789ABCDEF" + tail);
    EXPECT_TRUE(f.programs.calls().empty());
    // Twenty nines exceed even an unsigned 64-bit integer. The serial has to end in the ordinary
    // sentence, not in a number parsing error.
    EXPECT_EQ(f.failure("emulator-99999999999999999999"),
              "Could not uniquely identify the emulator render window for emulator-99999999999999999999" + tail);
    // A listener that netstat does not report, a failing and a missing netstat: the same.
    EXPECT_EQ(f.failure("127.0.0.1:5555"),
              "Could not uniquely identify the emulator render window for 127.0.0.1:5555" + tail);
    // The output names process 30, which owns a matching window, so the search would succeed if it
    // used the output of a program that exits with 1.
    f.programs.add("netstat.exe", "echo '  TCP  0.0.0.0:5555  0.0.0.0:0  LISTENING  30'\nexit 1\n");
    EXPECT_EQ(f.failure("127.0.0.1:5555"),
              "Could not uniquely identify the emulator render window for 127.0.0.1:5555" + tail);
    std::filesystem::remove(f.programs.dir / "bin" / "netstat.exe");
    // The lookup itself reports the missing program as an OsError; the search below absorbs that
    // and gives its usual sentence.
    EXPECT_THROW(emulators::emulator_listener_pids("127.0.0.1:5555"), core::OsError);
    EXPECT_EQ(f.failure("127.0.0.1:5555"),
              "Could not uniquely identify the emulator render window for 127.0.0.1:5555" + tail);
}

TEST(WindowSearch, ListenerLookupErrors) {
    SearchFixture f;
    f.netstat("  TCP  0.0.0.0:5556  0.0.0.0:0  LISTENING  31\n");
    try {
        // The serial maps to port 5555 and only 5556 has a listener. Called directly, the lookup
        // throws its own message, which the search does not pass on.
        emulators::emulator_listener_pids("emulator-5554");
        FAIL();
    } catch (const core::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "No Windows process owns the ADB listener on port 5555");
    }
    try {
        // There is a colon in this serial, but "1-2" after it is not a port number.
        emulators::emulator_listener_pids("usb:1-2");
        FAIL();
    } catch (const core::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Cannot map ADB serial usb:1-2 to a local emulator window");
    }
}

// A player window with one child of a class the ranking knows only through
// the console's binding.
void ldplayer_window(SearchFixture& f, platform::WindowHandle h, std::uint32_t pid) {
    platform::sim::Window w;
    w.handle = h;
    w.pid = pid;
    w.width = 1000;
    w.height = 620;
    f.desk.desktop.add_window(w);
    platform::sim::Window c;
    // The child is always h + 1, so a console row for this player must print h and h + 1 as its
    // two window handles.
    c.handle = h + 1;
    c.parent = h;
    c.pid = pid;
    c.class_name = "subWin";
    c.width = 960;
    c.height = 540;
    f.desk.desktop.add_window(c);
}

// The console ties rows to the listener (here the VM process) or, failing that,
// to the device's boot id, which it reads per running instance.
TEST(WindowSearch, LdplayerRowsBindByProcessOrBootId) {
    testsupport::AdbServer server;
    testsupport::SimDevice device(server);  // boot id 11111111-2222-4333-8444-555555555555
    SearchFixture f;
    // 901 is the last field of row 5 and owns no window itself. Row 5 is thereby bound without a
    // probe, but its window 20480 does not exist yet, so the first search has one candidate.
    f.netstat("  TCP  127.0.0.1:" + std::to_string(device.port()) + "  0.0.0.0:0  LISTENING  901\n");
    // Rows 0, 1 and 5 are usable. The others are stopped, have an index that is no number, a zero
    // top handle or a handle that is no number, and none of them may be probed. Index 1 answers
    // the boot id in capitals, so the comparison has to ignore case.
    const auto console = f.programs.add(
        "ldconsole.exe",
        "echo \"$@\" >> '" + f.programs.calls_file().string() + "'\n"
        "case \"$1\" in\n"
        "list2) cat <<'EOF'\n"
        "0,LDPlayer,4096,4097,1,500,501\n"
        "1,LDPlayer-1,8192,8193,1,600,601\n"
        "2,Stopped,12288,12289,0,700,701\n"
        " x ,Odd,16384,16385,1,800,801\n"
        "3,NoTop,0,16385,1,800,801\n"
        "4,Bad,abc,1,1,1,1\n"
        "5,ByVm,20480,20481,1,900,901\n"
        "EOF\n;;\n"
        "adb) if [ \"$3\" = 1 ]; then echo 11111111-2222-4333-8444-555555555555 | tr a-f A-F; "
        "else echo 99999999-2222-4333-8444-555555555555; fi;;\n"
        "esac\n");
    testsupport::ScopedEnv env("LDPLAYER_CONSOLE", console.string());
    ldplayer_window(f, 4096, 500);
    ldplayer_window(f, 8192, 600);
    EXPECT_EQ(f.find(device.serial()), (EmulatorWindowPair{8192, 8193}));
    const std::string probe = " --command shell cat /proc/sys/kernel/random/boot_id";
    EXPECT_EQ(f.programs.calls(), (std::vector<std::string>{"-ano -p tcp", "list2", "adb --index 0" + probe,
                                                             "adb --index 1" + probe}));
    // The row bound by its VM pid brings its player's window in too: two candidates.
    ldplayer_window(f, 20480, 900);
    // 901 is the listener, 900 the player of row 5 and 600 the player of row 1, bound by boot id.
    // Row 0 answered another id, so its 500 is absent.
    const auto sentence = f.failure(device.serial());
    EXPECT_NE(sentence.find("(matched 2 windows; processes [600, 900, 901]; child windows: subwin/, subwin/)"),
              std::string::npos)
        << sentence;
}

// An LDPlayer console whose rows 0 to 2 run; "adb" for index N runs the
// case given for N. Every call is recorded.
fs::path ldplayer_console(SearchFixture& f, const std::string& list2, const std::string& probes) {
    // In "adb --index N --command ..." the third argument is N, which selects the probe case. The
    // list2 text is followed by ";;" on the same line, so it cannot end in a heredoc terminator.
    return f.programs.add("ldconsole.exe", "echo \"$@\" >> '" + f.programs.calls_file().string() + "'\n"
                                           "case \"$1\" in\n"
                                           "list2) " + list2 + ";;\n"
                                           "adb) case \"$3\" in\n" + probes + "\nesac;;\n"
                                           "esac\n");
}

const char* const THREE_ROWS =
    "printf '0,A,4096,4097,1,500,501\\n1,B,8192,8193,1,600,601\\n2,C,12288,12289,1,700,701\\n'";
const std::string PROBE = " --command shell cat /proc/sys/kernel/random/boot_id";

// A probe that fails or runs out of time leaves its row unbound; the pass goes
// on with the next row.
TEST(WindowSearch, AFailedOrHungProbeLeavesOnlyItsRowUnbound) {
    testsupport::AdbServer server;
    testsupport::SimDevice device(server);  // boot id 11111111-2222-4333-8444-555555555555
    SearchFixture f;
    f.netstat("");
    // Row 0 prints the right id but exits with 1, so its answer must not count. In row 1, exec
    // puts sleep in place of the shell, so ending that process leaves no child behind. All three
    // windows exist, so a row bound by mistake would add a second candidate.
    const auto console = ldplayer_console(f, THREE_ROWS,
                                          "0) echo 11111111-2222-4333-8444-555555555555; exit 1;;\n"
                                          "1) exec sleep 30;;\n"
                                          "2) echo 11111111-2222-4333-8444-555555555555;;");
    testsupport::ScopedEnv env("LDPLAYER_CONSOLE", console.string());
    ldplayer_window(f, 4096, 500);
    ldplayer_window(f, 8192, 600);
    ldplayer_window(f, 12288, 700);
    EXPECT_EQ(f.find(device.serial()), (EmulatorWindowPair{12288, 12289}));
    EXPECT_EQ(f.programs.calls(), (std::vector<std::string>{"-ano -p tcp", "list2", "adb --index 0" + PROBE,
                                                             "adb --index 1" + PROBE, "adb --index 2" + PROBE}));
}

// Without the device's boot id nothing is probed; rows still bind by process.
TEST(WindowSearch, NoBootIdMeansNoProbes) {
    testsupport::AdbServer server;  // which knows no such device
    SearchFixture f;
    f.netstat("  TCP  127.0.0.1:5599  0.0.0.0:0  LISTENING  601\n");
    // Any index would answer with a boot id, so the missing probes in the call list come from the
    // search itself. Process 601 ties the listener to row 1.
    const auto console = ldplayer_console(f, THREE_ROWS, "*) echo 11111111-2222-4333-8444-555555555555;;");
    testsupport::ScopedEnv env("LDPLAYER_CONSOLE", console.string());
    ldplayer_window(f, 4096, 500);
    ldplayer_window(f, 8192, 600);
    EXPECT_EQ(f.find("127.0.0.1:5599"), (EmulatorWindowPair{8192, 8193}));
    EXPECT_EQ(f.programs.calls(), (std::vector<std::string>{"-ano -p tcp", "list2"}));
}

// A "list2" that fails or runs out of time ends the pass: nothing is probed,
// and the listener's own window is still found.
TEST(WindowSearch, AFailedOrHungListingEndsTheLdplayerPass) {
    testsupport::AdbServer server;
    testsupport::SimDevice device(server);
    SearchFixture f;
    f.netstat("  TCP  127.0.0.1:" + std::to_string(device.port()) + "  0.0.0.0:0  LISTENING  100\n");
    const auto top = f.desk.top(100, 1000, 620);
    const auto render = f.desk.child(top, "BlueStacksApp", 960, 540);
    ldplayer_window(f, 4096, 500);
    // The first listing prints a usable row before it fails. Were that row kept, its probe would
    // match the device and window 4096 would become a second candidate.
    for (const char* list2 : {"echo '0,A,4096,4097,1,500,501'; exit 2", "exec sleep 30"}) {
        // Starts the record afresh, so that the expected calls are those of this round alone.
        std::filesystem::remove(f.programs.calls_file());
        const auto console = ldplayer_console(f, list2, "*) echo 11111111-2222-4333-8444-555555555555;;");
        testsupport::ScopedEnv env("LDPLAYER_CONSOLE", console.string());
        EXPECT_EQ(f.find(device.serial()), (EmulatorWindowPair{top, render})) << list2;
        EXPECT_EQ(f.programs.calls(), (std::vector<std::string>{"-ano -p tcp", "list2"})) << list2;
    }
}

}  // namespace
