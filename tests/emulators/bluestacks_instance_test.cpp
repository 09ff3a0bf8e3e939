#include "emulators/bluestacks_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/errors.h"
#include "emulators/bluestacks_restart.h"
#include "fakes.h"
#include "platform/process_system.h"
#include "platform/system_error.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using emulators::bluestacks_instance_for_serial;

struct Conf {
    explicit Conf(const std::string& text) : path(dir / "bluestacks.conf") { testsupport::write_file(path, text); }
    std::string instance(const std::string& serial) {
        try {
            return bluestacks_instance_for_serial(path, serial);
        } catch (const core::RuntimeError& e) {
            return std::string("error: ") + e.what();
        }
    }
    testsupport::TempDir dir;
    fs::path path;
};

TEST(BluestacksInstanceForSerial, PortsOfTheSerialForms) {
    Conf c("bst.instance.Pie64.status.adb_port=\"5555\"\r\nbst.instance.Rvc64.status.adb_port=\"5565\"\r\n");
    EXPECT_EQ(c.instance("emulator-5554"), "Pie64");
    EXPECT_EQ(c.instance("127.0.0.1:5565"), "Rvc64");
    EXPECT_EQ(c.instance("localhost:5565"), "Rvc64");
    EXPECT_EQ(c.instance("[::1]:5565"), "Rvc64");
    for (const std::string other : {"192.168.1.4:5555", "emulator-x5554", "127.0.0.1:", "emulator-5554 "})
        EXPECT_EQ(c.instance(other), "error: Cannot map serial " + other + " to a BlueStacks instance");
    // Without a port the file is not even read.
    EXPECT_THROW(bluestacks_instance_for_serial("/nonexistent/bluestacks.conf", "10.0.0.1:5555"), core::RuntimeError);
}

TEST(BluestacksInstanceForSerial, TheRunningInstanceWinsAndOnlyOneMayMatch) {
    struct Case {
        std::string conf;
        std::string answer;
    };
    const std::string none = "error: Cannot uniquely map 127.0.0.1:5555 to a BlueStacks instance (port 5555, matches: ";
    const std::vector<Case> cases = {
        // stopped Pie64 configured on 5555, Nougat running on it
        {"bst.instance.Pie64.adb_port=\"5555\"\nbst.instance.Pie64.status.adb_port=\"0\"\n"
         "bst.instance.Nougat.adb_port=\"5565\"\nbst.instance.Nougat.status.adb_port=\"5555\"\n",
         "Nougat"},
        {"bst.instance.Pie64.adb_port=\"5555\"\n", "Pie64"},  // status absent
        {"bst.instance.Pie64.adb_port = 5555\nbst.instance.Pie64.status.adb_port = \"5555\"\n", "Pie64"},
        // two running on the port: both named, in file order
        {"bst.instance.B.status.adb_port=\"5555\"\nbst.instance.A.status.adb_port=\"5555\"\n",
         none + "['B', 'A']). No process was stopped"},
        {"bst.instance.Pie64.adb_port=\"5565\"\n", none + "[]). No process was stopped"},
        // running elsewhere: its configured port does not count
        {"bst.instance.Pie64.adb_port=\"5555\"\nbst.instance.Pie64.status.adb_port=\"5575\"\n",
         none + "[]). No process was stopped"},
        // names of other characters never count
        {"bst.instance.Pie 64.status.adb_port=\"5555\"\nbst.instance.Pie.64.status.adb_port=\"5555\"\n",
         none + "[]). No process was stopped"},
        // the later line of a kind counts
        {"bst.instance.Pie64.status.adb_port=\"5555\"\nbst.instance.Pie64.status.adb_port=\"5575\"\n",
         none + "[]). No process was stopped"},
        {"bst.instance.Pie64.status.adb_port=\"5575\"\n\n  bst.instance.Pie64.status.adb_port = \"05555\" \r\n",
         "Pie64"},
        // blanks around "=" stay on their line
        {"bst.instance.Pie64.status.adb_port=\n\"5555\"\n", none + "[]). No process was stopped"},
    };
    for (const auto& c : cases) {
        Conf conf(c.conf);
        EXPECT_EQ(conf.instance("127.0.0.1:5555"), c.answer) << c.conf;
    }
}

TEST(BluestacksInstanceEndpoints, EveryPortLineOfTheInstanceInFileOrder) {
    const std::string conf =
        "bst.instance.Pie64.adb_port=\"5555\"\r\n"
        "bst.instance.Pie64.status.adb_port=\"5555\"\r\n"
        "bst.instance.Pie64_1.adb_port=\"5565\"\r\n"
        "bst.instance.Pie64.adb_port=\"5037\"\r\n"
        "bst.instance.Pie64.adb_port=\"70000\"\r\n"
        "bst.instance.Pie64.status.adb_port=0005556\r\n"
        "bst.instance.Pie64.status.adb_port=\"0\"\r\n";
    EXPECT_EQ(emulators::instance_adb_endpoints_in(conf, "Pie64"),
              (std::vector<std::string>{"127.0.0.1:5555", "127.0.0.1:5555", "127.0.0.1:5556"}));
    // The name is matched literally: a name with pattern characters is only itself.
    EXPECT_EQ(emulators::instance_adb_endpoints_in("bst.instance.a.b.adb_port=\"5557\"\nbst.instance.aXb.adb_port=\"5559\"\n",
                                                   "a.b"),
              std::vector<std::string>{"127.0.0.1:5557"});
    EXPECT_TRUE(emulators::instance_adb_endpoints_in(conf, "Pie").empty());
}

TEST(BluestacksInstanceTexts, NameListsAndQuotedPaths) {
    EXPECT_EQ(emulators::name_list_text({}), "[]");
    EXPECT_EQ(emulators::name_list_text({"Pie64", "Nougat"}), "['Pie64', 'Nougat']");
    EXPECT_EQ(emulators::quoted_path_text("C:\\Program Files\\BlueStacks_nxt\\HD-Player64.exe"),
              "'C:\\\\Program Files\\\\BlueStacks_nxt\\\\HD-Player64.exe'");
    EXPECT_EQ(emulators::quoted_path_text("C:\\Bob's\\x.exe"), "\"C:\\\\Bob's\\\\x.exe\"");
    EXPECT_EQ(emulators::quoted_path_text("C:\\\"Bob's\"\\x.exe"), "'C:\\\\\"Bob\\'s\"\\\\x.exe'");
}

// A real process under the name of the player, or another.
struct Program {
    explicit Program(const std::string& name) : path(dir / name) {
        fs::copy_file("/bin/sleep", path);
        pid = fakes::start_detached(path, {"30"}, dir.path());
        // The copy is running once its program path reads as the copy.
        for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != path; ++i)
            usleep(5000);
    }
    ~Program() {
        kill(static_cast<pid_t>(pid), SIGKILL);
        fakes::wait_until_ended(pid);
    }
    testsupport::TempDir dir;
    fs::path path;
    long pid = 0;
    std::error_code ec;
};

TEST(BluestacksLaunchInfo, OnlyThePlayerProgramPassesAndItsInstanceIsNamed) {
    Conf conf("bst.instance.Pie64.status.adb_port=\"5555\"\n");
    {
        Program player("HD-PLAYER.EXE");
        const auto info = emulators::bluestacks_launch_info(static_cast<std::uint32_t>(player.pid), conf.path,
                                                            "127.0.0.1:5555");
        EXPECT_EQ(info.program, player.path.string());
        EXPECT_EQ(info.instance, "Pie64");
        EXPECT_EQ(emulators::windows_process_executable(static_cast<std::uint32_t>(player.pid)), player.path.string());
    }
    for (const std::string name : {"HD-Player64.exe", "HD-Player.exe.bak"}) {
        Program other(name);
        try {
            // The configuration is not read: a missing one would be another error.
            emulators::bluestacks_launch_info(static_cast<std::uint32_t>(other.pid), "/nonexistent/bluestacks.conf",
                                              "127.0.0.1:5555");
            ADD_FAILURE() << name;
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), "Expected BlueStacks HD-Player.exe, but PID " + std::to_string(other.pid) +
                                                 " runs '" + other.path.string() + "'. No process was stopped");
        }
    }
}

// Process services that fail the way the system can.
struct FailingProcesses : platform::ProcessSystem {
    std::uint32_t open_error = 0, query_error = 0;
    std::string path;
    int open_handles = 0;
    platform::ProcessHandle OpenProcess(std::uint32_t, bool, std::uint32_t) override {
        platform::set_last_error(open_error);
        if (open_error) return 0;
        ++open_handles;
        return 7;
    }
    bool QueryFullProcessImageNameW(platform::ProcessHandle, std::uint32_t, int, std::string* p) override {
        platform::set_last_error(query_error);
        *p = path;
        return query_error == 0;
    }
    std::uint32_t WaitForSingleObject(platform::ProcessHandle, std::uint32_t) override { return 0; }
    bool TerminateProcess(platform::ProcessHandle, std::uint32_t) override { return true; }
    bool CloseHandle(platform::ProcessHandle) override {
        --open_handles;
        return true;
    }
};

TEST(WindowsProcessExecutable, TheThreeFailuresAndNoHandleLeftOpen) {
    auto processes = std::make_shared<FailingProcesses>();
    platform::set_process_system(processes);
    const auto error = [](std::uint32_t pid) {
        try {
            return "path " + emulators::windows_process_executable(pid);
        } catch (const core::RuntimeError& e) {
            return std::string(e.what());
        }
    };
    processes->open_error = 5;
    EXPECT_EQ(error(4242), "Cannot inspect emulator process PID 4242: Windows error 5. Run the bot at the same Windows "
                           "privilege level as BlueStacks.");
    processes->open_error = 87;
    EXPECT_EQ(error(4242), "Cannot inspect emulator process PID 4242: Windows error 87.");
    processes->open_error = 0;
    processes->query_error = 31;
    EXPECT_EQ(error(4242), "Cannot read executable path for PID 4242: Windows error 31");
    processes->query_error = 0;
    processes->path = std::string("\0C:\\x.exe", 9);
    EXPECT_EQ(error(4242), "Windows returned an empty executable path for PID 4242");
    processes->path = "C:\\BlueStacks\\HD-Player.exe";
    EXPECT_EQ(error(4242), "path C:\\BlueStacks\\HD-Player.exe");
    EXPECT_EQ(processes->open_handles, 0);
    platform::set_process_system(nullptr);
}

}  // namespace
