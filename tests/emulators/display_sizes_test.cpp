#include "emulators/display_sizes.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/adb/adb_fixture.h"

namespace {

using namespace emulators;

std::string runtime_error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(DisplaySizes, ReadFromTheDeviceOverAdb) {
    testsupport::AdbServer server;
    testsupport::SimDevice::Options o;
    o.physical_size = "1080x1920";
    o.override_size = "540x960";
    testsupport::SimDevice device(server, o);
    EXPECT_EQ(get_emulator_native_resolution(device.serial()), "1080x1920");
    EXPECT_EQ(get_emulator_resolution(device.serial()), "540x960");
    EXPECT_EQ(get_emulator_frame_size(device.serial()), "540x960");

    device.set("override-size", "none");
    EXPECT_EQ(get_emulator_resolution(device.serial()), "1080x1920");
}

// A stand-in adb in the working directory answers what a broken device might.
TEST(DisplaySizes, AnswersThatAreNoSizes) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::write_script(dir / "platform-tools/adb",
                              "echo \"$*\" >> calls.txt\n"
                              "case \"$*\" in\n"
                              "*'wm size') cat answer.txt 2>/dev/null;;\n"
                              "*screencap*) printf 'GIF89a not a PNG';;\n"
                              "esac\nexit 0\n");
    EXPECT_EQ(runtime_error_of([] { get_emulator_resolution("emulator-5554"); }),
              "Could not read Android display size: ");
    EXPECT_EQ(runtime_error_of([] { get_emulator_native_resolution("emulator-5554"); }),
              "Could not read Android physical display size: ");
    testsupport::write_file(dir / "answer.txt", "\n  Override size: 540x960 \n");
    EXPECT_EQ(get_emulator_resolution("emulator-5554"), "540x960");
    EXPECT_EQ(runtime_error_of([] { get_emulator_native_resolution("emulator-5554"); }),
              "Could not read Android physical display size: Override size: 540x960");
    EXPECT_EQ(runtime_error_of([] { get_emulator_frame_size("emulator-5554"); }),
              "ADB did not return a valid PNG screenshot");
    EXPECT_EQ(testsupport::read_file(dir / "calls.txt"),
              "-s emulator-5554 shell wm size\n-s emulator-5554 shell wm size\n-s emulator-5554 shell wm size\n"
              "-s emulator-5554 shell wm size\n-s emulator-5554 exec-out screencap -p\n");
    // adb's own failure passes through unchanged.
    testsupport::write_script(dir / "platform-tools/adb", "echo 'error: device offline' >&2\nexit 1\n");
    EXPECT_THROW(get_emulator_resolution("emulator-5554"), core::ExternalProgramError);
}

}  // namespace
