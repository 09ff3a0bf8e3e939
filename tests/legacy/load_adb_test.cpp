// Load Emulators and Start Bot against Debian's adb server and the simulated device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bot/bot.h"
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
    std::string log_text() { return tk_->call({app_->widget("st"), "get", "1.0", "end-1c"}); }
    bool pump_until(const std::function<bool()>& done, double seconds = 10) { return tk_->pump_until(done, seconds); }
    void load() {
        tk_->call({app_->widget("button2"), "invoke"});
        ASSERT_TRUE(pump_until([&] { return !app_->loading(); }));
        tk_->flush_events();
    }

    testsupport::AdbServer server_;
    core::ScopedClock clock_{std::make_shared<core::ScaledClock>(20.0)};
    std::shared_ptr<legacy::TkInterp> tk_;
    std::unique_ptr<legacytest::BoxCloser> boxes_;
    std::shared_ptr<legacy::App2> app_;
};

TEST_F(LoadAdbTest, StoresTheListedDeviceInTheStoreForm) {
    testsupport::SimDevice phone(server_);
    const std::string serial = phone.serial();
    load();
    EXPECT_TRUE(boxes_->boxes().empty());
    EXPECT_EQ(store_text(),
              R"({"_default": {"1": {"name": ")" + serial + R"(", "displayname": ")" + serial +
                  R"(", "darklings": 0, "darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, )"
                  R"("alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, )"
                  R"("alliancegifts": 0, "troops": 0, "bountymissions": 0}}})");
    EXPECT_EQ(rows(), std::vector<std::string>{serial});
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{serial});

    // A second load finds it in the run list: nothing changes.
    load();
    EXPECT_EQ(store_text().find("\"2\""), std::string::npos);
    EXPECT_EQ(rows(), std::vector<std::string>{serial});
}

TEST_F(LoadAdbTest, AServerWithoutDevicesGivesTheErrorBox) {
    load();
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_EQ(boxes_->boxes()[0].title, "Error Loading Emulators");
    EXPECT_EQ(store_text(), "");
    EXPECT_TRUE(rows().empty());
}

TEST_F(LoadAdbTest, StopEndsAStartThatIsStillPreparing) {
    testsupport::SimDevice phone(server_);
    const std::string serial = phone.serial();
    testsupport::write_file(server_.workdir() / "emulator.json",
                            R"({"_default": {"1": {"name": ")" + serial + R"(", "displayname": "Farm"}}})");
    tk_->call({"toplevel", ".farm"});
    app_ = legacy::App2::create(tk_, ".farm");
    // A preparation that takes as long as nobody stops it, and says so.
    std::atomic<bool> saw_cancel{false};
    auto services = bot::default_start_services();
    services.prepare = [&](const std::string& s, const core::LogFn& log, const core::CancelFn& cancelled) {
        log(s + ": preparing");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_cancel = cancelled();
        return core::PrepareOutcome{};
    };
    app_->bot()->set_start_services(services);

    tk_->call({app_->widget("button"), "invoke"});
    EXPECT_TRUE(app_->starting());
    // The window keeps working while the start prepares: its line arrives, a
    // second Start is refused, and Stop can be pressed.
    ASSERT_TRUE(pump_until([&] { return log_text().find(serial + ": preparing") != std::string::npos; }));
    tk_->call({app_->widget("button"), "invoke"});
    EXPECT_NE(log_text().find("The bot is already starting or running. Stop it before starting again."),
              std::string::npos);
    EXPECT_TRUE(app_->starting());
    tk_->call({app_->widget("button4"), "invoke"});
    EXPECT_TRUE(pump_until([&] { return !app_->starting(); }, 5));
    EXPECT_TRUE(saw_cancel.load());
    EXPECT_FALSE(core::threads().any_running());
    EXPECT_TRUE(core::startedemulators().copy().empty());
    EXPECT_TRUE(core::stop_key.load());
}

}  // namespace
