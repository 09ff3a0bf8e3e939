#include "emulators/restart_checks.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/emulator_record.h"
#include "core/store.h"
#include "emu_support.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(DisplayTexts, TripleAndPortraitWarning) {
    EXPECT_EQ(emulators::size_triple_text({"1280x720", "1280x720", "720x1280"}), "('1280x720', '1280x720', '720x1280')");
    const std::string warning =
        "emulator-5554: Warning: 540x960 is accepted and its display settings will be left unchanged. The bot may "
        "work, but if it does not work correctly, try 960x540 instead.";
    struct Case {
        std::vector<std::string> sizes;
        size_t lines;
    };
    for (const auto& c : std::vector<Case>{{{"540x960", "540x960", "540x960"}, 1},
                                           {{"960x540", "960x540", "960x540"}, 0},
                                           {{"960x540", "960x540", "960x540", "540x960"}, 1},
                                           {{}, 0}}) {
        std::vector<std::string> log;
        emulators::warn_portrait_resolution("emulator-5554", c.sizes, [&](const std::string& l) { log.push_back(l); });
        ASSERT_EQ(log.size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(log[0], warning);
        }
    }
}

TEST(BootIdentity, OnlyThirtySixHexDigitsAndHyphens) {
    EXPECT_TRUE(emulators::plausible_boot_id("0a1b2c3d-4e5f-4a6b-8c7d-9E0F1A2B3C4D"));
    EXPECT_TRUE(emulators::plausible_boot_id("------------------------------------"));
    for (const std::string bad : {"", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g",
                                  "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0"})
        EXPECT_FALSE(emulators::plausible_boot_id(bad)) << bad;
}

// A device whose display a test changes between attempts (the stop test runs
// before each one), on a clock that moves only when the program pauses.
struct VerifyFixture {
    VerifyFixture()
        : device(server, [] {
              testsupport::SimDevice::Options o;
              o.physical_size = "1280x720";
              return o;
          }()) {}
    std::string verify(std::function<void(int)> before_attempt = {}) {
        int attempt = 0;
        try {
            emulators::verify_restarted_display(device.serial(), [](const std::string&) {}, [&] {
                if (before_attempt) before_attempt(++attempt);
                return false;
            });
        } catch (const core::RuntimeError& e) {
            return e.what();
        }
        return "verified";
    }
    testsupport::AdbServer server;
    testsupport::SimDevice device;
    std::shared_ptr<emutest::StepClock> clock = std::make_shared<emutest::StepClock>();
    core::ScopedClock scoped{clock};
};

TEST(VerifyRestartedDisplay, WaitsFifteenSecondsForAnAllowedDisplay) {
    VerifyFixture f;
    const std::string tail = "). Open emulator Display settings and select 960x540, then press Start again";
    EXPECT_EQ(f.verify(), "Native resolution verification failed after restart (native/effective/screenshot: "
                          "('1280x720', '1280x720', '1280x720')" + tail);
    EXPECT_EQ(f.clock->sleeps, std::vector<double>(30, 0.5));

    // Read failures are waited through; the last one is the finding.
    const auto junk = f.server.workdir() / "junk.png";
    testsupport::write_file(junk, "not a picture");
    f.device.set("screen", junk.string());
    f.clock->sleeps.clear();
    EXPECT_EQ(f.verify(), "Native resolution verification failed after restart (ADB did not return a valid PNG "
                          "screenshot" + tail);
    f.clock->sleeps.clear();
    EXPECT_EQ(f.verify([&](int attempt) {
                  if (attempt == 3) {
                      f.device.set("screen", "");
                      f.device.set("physical-size", "540x960");
                  }
              }),
              "verified");
    EXPECT_EQ(f.clock->sleeps, std::vector<double>(2, 0.5));  // none after the good attempt

    // A stop before an attempt ends it at once.
    f.clock->sleeps.clear();
    try {
        emulators::verify_restarted_display(f.device.serial(), [](const std::string&) {}, [] { return true; });
        ADD_FAILURE();
    } catch (const core::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "Startup cancelled after emulator restart");
    }
    EXPECT_TRUE(f.clock->sleeps.empty());
}

struct StoreFixture {
    StoreFixture() : cwd(dir.path()) {
        core::set_process_stores(core::EmulatorStore::open(dir / "emulator.json"),
                                 core::EmulatorStore::open(dir / "emulator.json"));
        core::reset_run_state_for_tests();
    }
    ~StoreFixture() {
        core::set_process_stores(nullptr, nullptr);
        core::reset_run_state_for_tests();
    }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto& d : core::EMULATOR_DB()->all()) n.push_back(d.record.value("name", ""));
        return n;
    }
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd;
};

TEST(RememberEmulatorSerial, ReKeysTheRecordAndTheRunList) {
    StoreFixture f;
    auto a = core::new_emulator_record("127.0.0.1:5557");
    a["displayname"] = "Farm";
    core::EMULATOR_DB()->insert(a);
    core::EMULATOR_DB()->insert(core::new_emulator_record("emulator-5556"));
    core::EMULATOR_DB()->insert(core::new_emulator_record("X"));
    EXPECT_EQ(core::emulatordb()->search(core::where("name", "emulator-5556")).size(), 1u);  // cached
    core::emulatorlist().replace({"X", "127.0.0.1:5557", "emulator-5556"});

    emulators::remember_emulator_serial("127.0.0.1:5557", "emulator-5556");
    // The record keeps its display name; the one already there stays, so two carry the name.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"emulator-5556", "emulator-5556", "X"}));
    EXPECT_EQ(core::EMULATOR_DB()->all()[0].record.value("displayname", ""), "Farm");
    EXPECT_EQ(core::emulatordb()->search(core::where("name", "emulator-5556")).size(), 2u);
    EXPECT_EQ(core::emulatorlist().copy(), (std::vector<std::string>{"X", "emulator-5556"}));

    // Equal serials write nothing.
    const auto before = testsupport::read_file(f.dir / "emulator.json");
    const auto stamp = fs::last_write_time(f.dir / "emulator.json");
    emulators::remember_emulator_serial("X", "X");
    EXPECT_EQ(testsupport::read_file(f.dir / "emulator.json"), before);
    EXPECT_EQ(fs::last_write_time(f.dir / "emulator.json"), stamp);

    // No record: the list is still rewritten.
    core::emulatorlist().replace({"A", "B"});
    emulators::remember_emulator_serial("A", "B");
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{"B"});
    EXPECT_EQ(testsupport::read_file(f.dir / "emulator.json"), before);

    // A store that cannot be written leaves the list alone.
    core::emulatorlist().replace({"X"});
    fs::remove(f.dir / "emulator.json");
    fs::create_directory(f.dir / "emulator.json");
    EXPECT_ANY_THROW(emulators::remember_emulator_serial("X", "Y"));
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{"X"});
}

}  // namespace
