// Load Emulators apart from its window: the polling, the storing, the rows.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/run_state.h"
#include "core/store.h"
#include "legacy/device_loader.h"
#include "legacy_fixture.h"

namespace {

using legacytest::StoreTest;
using Serials = std::vector<std::string>;

// Answers the scripted listings in turn, the last one from then on, and
// records the (scaled) time of every listing.
struct ScriptedServer {
    explicit ScriptedServer(std::vector<Serials> s) : script(std::move(s)) {}
    std::vector<Serials> script;
    std::vector<double> times;
    Serials operator()() {
        times.push_back(core::clock()->now());
        const size_t i = std::min(times.size() - 1, script.size() - 1);
        return script[i];
    }
};

class LoaderTest : public StoreTest {
protected:
    legacy::PollResult poll(ScriptedServer& server) {
        start_ = core::clock()->now();
        return legacy::poll_devices([&server] { return server(); });
    }
    double start_ = 0;
};

TEST_F(LoaderTest, NoDeviceListsWithAShortWaitUntilTheDeadline) {
    ScriptedServer server{{{}}};
    const auto r = poll(server);
    const double ended = core::clock()->now() - start_;
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(r.listing.empty());
    EXPECT_GE(ended, 10.0);
    EXPECT_LT(ended, 10.3);
    // A stop-aware wait of 0.2 (0.24 s) between listings, not a busy loop.
    ASSERT_GE(server.times.size(), 40u);
    EXPECT_LE(server.times.size(), 42u);
    for (size_t i = 1; i < server.times.size(); ++i)
        EXPECT_NEAR(server.times[i] - server.times[i - 1], 0.24, 0.011) << i;
}

TEST_F(LoaderTest, CancellingEndsThePollingAtOnce) {
    int calls = 0;
    ScriptedServer server{{{}, {"a"}}};
    const auto r = legacy::poll_devices([&server] { return server(); }, [&calls] { return ++calls > 3; });
    EXPECT_EQ(server.times.size(), 1u);
    EXPECT_EQ(r.count, 0u);
    EXPECT_LT(core::clock()->now() - server.times[0], 0.05);
}

TEST_F(LoaderTest, OneSteadyDeviceEndsAfterTwoPasses) {
    ScriptedServer server{{{"emulator-5554"}}};
    const auto r = poll(server);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(r.listing, Serials{"emulator-5554"});
    ASSERT_EQ(server.times.size(), 4u);
    // list, wait, list, wait | list, wait, list: three waits of 0.6 s
    EXPECT_NEAR(server.times[3] - start_, 1.8, 0.04);
}

TEST_F(LoaderTest, ACountThatChangesIsTakenAgain) {
    ScriptedServer server{{{}, {"a"}, {"a", "b"}, {"a", "b"}}};
    const auto r = poll(server);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.listing, (Serials{"a", "b"}));
    EXPECT_EQ(server.times.size(), 5u);
}

TEST_F(LoaderTest, TheStopFlagEndsThePollingAfterOnePass) {
    core::stop_key.store(true);
    ScriptedServer none{{{}}};
    EXPECT_EQ(poll(none).count, 0u);
    EXPECT_EQ(none.times.size(), 1u);

    ScriptedServer one{{{"a"}}};
    const auto r = poll(one);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(one.times.size(), 2u);
    EXPECT_LT(one.times.back() - start_, 0.1);
}

TEST_F(LoaderTest, NewSerialsAreStoredInTheStoreForm) {
    const std::string s39(39, 'x'), s40(40, 'y');
    auto db = core::EmulatorStore::open(core::STORE_FILE);
    legacy::register_devices(*db, {"emulator-5554", s40, "emulator-5554", s39});
    EXPECT_EQ(store_text(),
              R"({"_default": {"1": {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0, )"
              R"("darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, "alliancehelps": 0, )"
              R"("wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, "alliancegifts": 0, )"
              R"("troops": 0, "bountymissions": 0}, "2": {"name": ")" + s39 + R"(", "displayname": ")" + s39 +
                  R"(", "darklings": 0, "darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, )"
                  R"("alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, )"
                  R"("alliancegifts": 0, "troops": 0, "bountymissions": 0}}})");
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"emulator-5554", s39}));
}

TEST_F(LoaderTest, KnownSerialsJoinTheRunListBySerialWithoutANewRecord) {
    write_records(R"([{"name": "in-list", "displayname": "A"}, {"name": "stored", "displayname": "Named"}])");
    core::emulatorlist().replace({"in-list"});
    auto db = core::EmulatorStore::open(core::STORE_FILE);
    const std::string before = store_text();
    legacy::register_devices(*db, {"in-list", "stored"});
    EXPECT_EQ(store_text(), before);
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"in-list", "stored"}));
    EXPECT_EQ(legacy::emulator_rows(*db), (Serials{"A", "Named"}));
}

// The main window stores the same serial while this window pauses between
// its look-up and its insert: one record stands for it afterwards.
TEST_F(LoaderTest, ASerialTheMainWindowStoresMeanwhileIsNotStoredTwice) {
    struct OtherWindowDuringThePause : core::Clock {
        double now() override { return t; }
        void sleep(double seconds) override {
            t += seconds;
            if (!done) core::EmulatorStore::open(core::STORE_FILE)->insert_unless(
                           core::where("name", "emulator-5554"), core::new_emulator_record("emulator-5554"));
            done = true;
        }
        double t = 0;
        bool done = false;
    };
    auto db = core::EmulatorStore::open(core::STORE_FILE);
    db->count();
    core::ScopedClock clock{std::make_shared<OtherWindowDuringThePause>()};
    legacy::register_devices(*db, {"emulator-5554"});
    EXPECT_EQ(db->count(), 1u);
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"emulator-5554"}));
}

TEST_F(LoaderTest, RowsShowDisplayNamesAndSkipThePlaceholder) {
    write_records(R"([{"name": "s1", "displayname": "One"}, {"name": "s2"}])");
    core::emulatorlist().replace({"No emulators loaded.", "s1", "s2", "unstored"});
    auto db = core::EmulatorStore::open(core::STORE_FILE);
    EXPECT_EQ(legacy::emulator_rows(*db), (Serials{"One", "s2", "unstored"}));
}

}  // namespace
