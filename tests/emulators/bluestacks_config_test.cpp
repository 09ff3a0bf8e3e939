#include "emulators/bluestacks_config.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/registry.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using emulators::bluestacks_config_for_serial;

// Installations under a PROGRAMDATA of the test's own and a registry without values.
struct Installations {
    Installations() : env("PROGRAMDATA", dir.path().string()) {
        platform::set_registry(std::make_shared<platform::SimulatedRegistry>());
    }
    ~Installations() { platform::set_registry(nullptr); }
    fs::path conf(const std::string& folder, const std::string& text) {
        const auto p = dir / folder / "bluestacks.conf";
        testsupport::write_file(p, text);
        return p;
    }
    std::string error(const std::string& serial) {
        try {
            bluestacks_config_for_serial(serial);
        } catch (const core::RuntimeError& e) {
            return e.what();
        }
        return "(found)";
    }
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
};

TEST(BluestacksConfigForSerial, ThePortLineForms) {
    Installations i;
    const auto nxt = i.conf("BlueStacks_nxt",
                            "bst.instance.Pie64.adb_port=\"5555\"\r\n"
                            "  bst.instance.Pie64_1.adb_port = 05565 \r\n"
                            "bst.instance.Rvc64.status.adb_port=\"5575\"\n"
                            "# bst.instance.Old.adb_port=\"5585\"\n"
                            "bst.instance.Pie64.enable_root=\"5595\"\n");
    for (const char* serial : {"emulator-5554", "127.0.0.1:5555", "localhost:5565", "[::1]:5575"})
        EXPECT_EQ(bluestacks_config_for_serial(serial), nxt) << serial;
    const std::string none = ". Disable gameplay ads in BlueStacks Settings > Preferences.";
    EXPECT_EQ(i.error("127.0.0.1:5585"), "Cannot uniquely find the BlueStacks configuration for port 5585" + none);
    EXPECT_EQ(i.error("127.0.0.1:5595"), "Cannot uniquely find the BlueStacks configuration for port 5595" + none);
}

TEST(BluestacksConfigForSerial, ExactlyOneInstallationMayHoldThePort) {
    Installations i;
    i.conf("BlueStacks_nxt", "bst.instance.Pie64.adb_port=\"5555\"\n");
    const auto msi = i.conf("BlueStacks_msi5", "bst.instance.Nougat64.adb_port=\"5565\"\n");
    EXPECT_EQ(bluestacks_config_for_serial("127.0.0.1:5565"), msi);  // BlueStacks/ has no file: skipped
    i.conf("BlueStacks", "bst.instance.Nougat32.status.adb_port=\"5565\"\n");
    EXPECT_EQ(i.error("127.0.0.1:5565"),
              "Cannot uniquely find the BlueStacks configuration for port 5565. Disable gameplay ads in BlueStacks "
              "Settings > Preferences.");
}

TEST(BluestacksConfigForSerial, SerialsWithoutALocalPortFailFirst) {
    Installations i;
    fs::create_directories(i.dir / "BlueStacks_nxt/bluestacks.conf");  // would fail if read
    for (const char* serial : {"R58M123ABC", "192.168.1.5:5555", "emulator-", "emulator-99999999999999999999",
                               "127.0.0.1:99999999999", "127.0.0.1:70000", "emulator-65535"})
        EXPECT_EQ(i.error(serial), std::string("Unsupported local BlueStacks serial: ") + serial);
}

TEST(BluestacksConfigForSerial, AnExistingFileThatCannotBeReadIsAnOsError) {
    Installations i;
    fs::create_directories(i.dir / "BlueStacks_nxt/bluestacks.conf");
    EXPECT_THROW(bluestacks_config_for_serial("127.0.0.1:5555"), core::OsError);
}

}  // namespace
