#include "emulators/ldplayer_instance.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "emu_support.h"
#include "support/adb/adb_fixture.h"

namespace {

// A console script that lists two rows for the device's window and answers the
// boot id in lower case; the device reports it in upper case.
struct Lookup {
    Lookup()
        : device(server, [] {
              testsupport::SimDevice::Options o;
              o.boot_id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
              return o;
          }()) {
        programs.add("powershell.exe", "exit 1\n");
        top = desk.top(static_cast<std::uint32_t>(device.pid()), 1000, 600);
        const std::string t = std::to_string(top), pid = std::to_string(device.pid());
        console = programs.add_at(programs.dir / "LD" / "ldconsole.exe",
                                  "echo \"$@\" >> \"" + programs.calls_file().string() + "\"\n"
                                  "case \"$1\" in\n"
                                  "  list2) printf '0,Stopped one," + t + ",0,0," + pid + "," + pid + "\\r\\n"
                                  "3,Farm," + t + ",0,1," + pid + "," + pid + "\\r\\n' ;;\n"
                                  "  adb) echo 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d ;;\n"
                                  "esac\n");
    }
    emulators::LdplayerInstance find() {
        emulators::EmulatorWindows windows;
        return emulators::ldplayer_instance_for_window(device.serial(), windows, top);
    }
    testsupport::AdbServer server;
    testsupport::SimDevice device;
    emutest::SimDesktopFixture desk;
    emutest::FakePrograms programs;
    std::filesystem::path console;
    testsupport::ScopedEnv console_env{"LDPLAYER_CONSOLE", (programs.dir / "LD" / "ldconsole.exe").string()};
    testsupport::ScopedEnv no_drives{"VERADIN_SIM_DRIVES", std::nullopt};
    platform::WindowHandle top = 0;
};

TEST(LdplayerInstanceForWindow, ProvedByTheBootIdentityOfARunningRow) {
    Lookup l;
    const auto found = l.find();
    EXPECT_EQ(found.console, l.console.string());
    EXPECT_EQ(found.index, 3);
    EXPECT_EQ(found.boot_id, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    // The stopped row's boot id was never asked for.
    EXPECT_EQ(l.programs.calls(), (std::vector<std::string>{
                                      "list2", "adb --index 3 --command shell cat /proc/sys/kernel/random/boot_id"}));
}

TEST(LdplayerInstanceForWindow, FailuresChangeNothing) {
    Lookup l;
    const auto error = [&] {
        try {
            l.find();
        } catch (const core::RuntimeError& e) {
            return std::string(e.what());
        }
        return std::string("(found)");
    };
    // A malformed boot id fails before any console runs.
    l.device.set("boot-id", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4");
    EXPECT_EQ(error(), "Cannot verify the LDPlayer Android boot identity; no instance was stopped");
    EXPECT_TRUE(l.programs.calls().empty());
    // Another device behind the window: no row matches.
    l.device.set("boot-id", "ffffffff-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(error(), "Cannot uniquely map this ADB device to a running LDPlayer instance. No settings were changed. "
                       "Check LDPLAYER_CONSOLE and Load Emulators again");
}

}  // namespace
