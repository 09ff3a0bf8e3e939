// Load Emulators against Debian's adb server and the simulated device.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/run_state.h"
#include "core/store.h"
#include "legacy/list_window.h"
#include "legacy_fixture.h"
#include "support/adb/adb_fixture.h"

namespace {

class LoadAdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::reset_run_state_for_tests();
        // The server's working folder holds the store.
        core::set_process_stores(core::EmulatorStore::open(core::STORE_FILE),
                                 core::EmulatorStore::open(core::STORE_FILE));
        tk_ = legacy::TkInterp::create();
        boxes_ = std::make_unique<legacytest::BoxCloser>(*tk_);
        app_ = legacy::App2::create(tk_, ".");
    }
    void TearDown() override {
        app_.reset();
        boxes_.reset();
        tk_.reset();
        core::reset_run_state_for_tests();
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        const std::string all = tk_->call({app_->widget("listbox"), "get", "0", "end"});
        const int n = std::stoi(tk_->call({"llength", all}));
        for (int i = 0; i < n; ++i) out.push_back(tk_->call({"lindex", all, std::to_string(i)}));
        return out;
    }
    std::string store_text() { return testsupport::read_file(server_.workdir() / "emulator.json"); }

    testsupport::AdbServer server_;
    core::ScopedClock clock_{std::make_shared<core::ScaledClock>(20.0)};
    std::shared_ptr<legacy::TkInterp> tk_;
    std::unique_ptr<legacytest::BoxCloser> boxes_;
    std::shared_ptr<legacy::App2> app_;
};

TEST_F(LoadAdbTest, StoresTheListedDeviceInTheStoreForm) {
    testsupport::SimDevice phone(server_);
    const std::string serial = phone.serial();
    tk_->call({app_->widget("button2"), "invoke"});
    EXPECT_TRUE(boxes_->boxes().empty());
    EXPECT_EQ(store_text(),
              R"({"_default": {"1": {"name": ")" + serial + R"(", "displayname": ")" + serial +
                  R"(", "darklings": 0, "darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, )"
                  R"("alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, )"
                  R"("alliancegifts": 0, "troops": 0, "bountymissions": 0}}})");
    EXPECT_EQ(rows(), std::vector<std::string>{serial});
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{serial});

    // A second load finds it in the run list: nothing changes.
    tk_->call({app_->widget("button2"), "invoke"});
    EXPECT_EQ(store_text().find("\"2\""), std::string::npos);
    EXPECT_EQ(rows(), std::vector<std::string>{serial});
}

TEST_F(LoadAdbTest, AServerWithoutDevicesGivesTheErrorBox) {
    tk_->call({app_->widget("button2"), "invoke"});
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_EQ(boxes_->boxes()[0].title, "Error Loading Emulators");
    EXPECT_EQ(store_text(), "");
    EXPECT_TRUE(rows().empty());
}

}  // namespace
