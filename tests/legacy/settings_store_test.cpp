// The settings window's reads and writes of the store, without windows.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/run_state.h"
#include "legacy/settings_store.h"
#include "legacy_fixture.h"
#include "support/testsupport.h"

namespace {

using legacytest::StoreTest;

class SettingsStoreTest : public StoreTest {};

TEST_F(SettingsStoreTest, OptionReadsConvertDefaultAndTakeTheFirstRecord) {
    write_records(R"([
      {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0, "darklingslevel": 0, "cityrss": 0,
       "traintroops": 0, "collectvip": 0, "alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0,
       "stoneoption": 0, "alliancegifts": 0, "troops": 0, "bountymissions": 0},
      {"name": "a", "displayname": "A", "darklings": 1, "darklingslevel": "12", "wait": 37.9, "troops": " -4 ",
       "zombietype": "Herb"},
      {"name": "a", "displayname": "A2", "darklings": 0, "zombietype": "Lumber"},
      {"name": "bad", "displayname": "B", "darklingslevel": "7x"}
    ])");

    const auto loaded = legacy::grabcoordinates("emulator-5554");
    EXPECT_EQ(loaded.zombietype, "Grain");
    EXPECT_EQ(loaded.darklings + loaded.wait + loaded.troops + loaded.bountymissions, 0);

    const auto none = legacy::grabcoordinates("nosuch");
    EXPECT_EQ(none.zombietype, "Grain");
    EXPECT_EQ(none.darklingslevel, 0);

    const auto first = legacy::grabcoordinates("a");
    EXPECT_EQ(first.darklings, 1);
    EXPECT_EQ(first.darklingslevel, 12);
    EXPECT_EQ(first.wait, 37);
    EXPECT_EQ(first.troops, -4);
    EXPECT_EQ(first.zombietype, "Herb");

    EXPECT_THROW(legacy::grabcoordinates("bad"), core::RuntimeError);
}

TEST_F(SettingsStoreTest, SerialAndNameLookups) {
    write_records(R"([{"name": "s1", "displayname": "Same"}, {"name": "s2", "displayname": "Same"},
                      {"name": "s3", "displayname": " spaced "}])");
    EXPECT_EQ(legacy::grabemulatorid("Same"), "s1");
    EXPECT_EQ(legacy::grabemulatorid(" spaced "), "s3");
    EXPECT_THROW(legacy::grabemulatorid("No emulators loaded."), core::RuntimeError);
    EXPECT_THROW(legacy::grabemulatorid("spaced"), core::RuntimeError);
    EXPECT_EQ(legacy::grabemulatorname("s2"), "Same");
    EXPECT_EQ(legacy::grabemulatorname("nosuch"), "");
}

legacy::SettingsValues all_on() {
    legacy::SettingsValues v;
    v.barbs = v.alliancehelps = v.breadoption = v.woodoption = v.stoneoption = v.collectvip = true;
    v.cityrss = v.traintroops = v.alliancegifts = v.troops = v.bountymissions = true;
    v.entrydarklings = "12";
    v.wait = 36.5;
    v.zombietype = "Lumber";
    v.displayname = "  My Emu  ";
    return v;
}

TEST_F(SettingsStoreTest, SaveWritesEveryFieldInTheStoreForm) {
    write_records(R"([{"name": "s1", "displayname": "s1", "darklings": 0, "darklingslevel": 0, "cityrss": 0,
       "traintroops": 0, "collectvip": 0, "alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0,
       "stoneoption": 0, "alliancegifts": 0, "troops": 0, "bountymissions": 0}])");
    legacy::save(all_on(), "s1");
    // The kind, new to the record, goes after its existing fields; the level is text.
    EXPECT_EQ(store_text(),
              R"({"_default": {"1": {"name": "s1", "displayname": "  My Emu  ", "darklings": 1, )"
              R"("darklingslevel": "12", "cityrss": 1, "traintroops": 1, "collectvip": 1, "alliancehelps": 1, )"
              R"("wait": 36, "breadoption": 1, "woodoption": 1, "stoneoption": 1, "alliancegifts": 1, )"
              R"("troops": 1, "bountymissions": 1, "zombietype": "Lumber"}}})");
    EXPECT_EQ(legacy::grabcoordinates("s1").darklingslevel, 12);

    legacy::SettingsValues off;  // all off, empty level, no kind chosen, empty name
    testing::internal::CaptureStdout();
    legacy::save(off, "s1");
    const std::string out = testsupport::captured_stdout();
    EXPECT_NE(out.find("darklings 0"), std::string::npos);
    const auto r = store()["_default"]["1"];
    EXPECT_EQ(r["darklings"], 0);
    EXPECT_EQ(r["darklingslevel"], "0");
    EXPECT_EQ(r["displayname"], "");
    EXPECT_EQ(r["zombietype"], "Lumber");  // an unknown kind leaves the stored one
    EXPECT_EQ(r["bountymissions"], 0);
}

TEST_F(SettingsStoreTest, SleepRoundsHalfToEven) {
    write_records(R"([{"name": "s1", "displayname": "s1"}])");
    const std::pair<double, int> cases[] = {{36.5, 36}, {37.5, 38}, {119.6, 120}, {0.4, 0}, {120, 120}};
    for (const auto& [position, stored] : cases) {
        auto v = all_on();
        v.wait = position;
        legacy::save(v, "s1");
        EXPECT_EQ(store()["_default"]["1"]["wait"], stored) << position;
    }
}

TEST_F(SettingsStoreTest, SaveUpdatesEveryRecordOfTheSerialAndOnlyThose) {
    write_records(R"([{"name": "s1", "displayname": "x"}, {"name": "s2", "displayname": "y"},
                      {"name": "s1", "displayname": "z"}])");
    legacy::save(all_on(), "s1");
    const auto t = store()["_default"];
    EXPECT_EQ(t["1"]["displayname"], "  My Emu  ");
    EXPECT_EQ(t["3"]["displayname"], "  My Emu  ");
    EXPECT_EQ(t["2"].dump(), R"({"name":"s2","displayname":"y"})");

    const std::string before = store_text();
    legacy::save(all_on(), "gone");  // deleted elsewhere meanwhile
    EXPECT_EQ(store_text(), before);
}

TEST_F(SettingsStoreTest, LevelTextMustBeAWholeNumber) {
    write_records(R"([{"name": "s1", "displayname": "s1"}])");
    const std::string before = store_text();
    for (const char* bad : {"12a", "1.5", " 3", "-2", "1234567890"}) {
        auto v = all_on();
        v.entrydarklings = bad;
        EXPECT_THROW(legacy::save(v, "s1"), core::RuntimeError) << bad;
        EXPECT_EQ(store_text(), before) << "nothing written for " << bad;
    }
    EXPECT_EQ(legacy::level_text(""), "0");
    EXPECT_EQ(legacy::level_text("007"), "007");
}

TEST_F(SettingsStoreTest, DeleteRemovesEveryRecordAndTheRunListEntry) {
    write_records(R"([{"name": "s1", "displayname": "x"}, {"name": "s2", "displayname": "y"},
                      {"name": "s1", "displayname": "z"}])");
    core::emulatorlist().replace({"s2", "s1"});
    legacy::deleteemulator("s1");
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{"s2"});
    EXPECT_EQ(store()["_default"].size(), 1u);

    legacy::deleteemulator("s2");  // the list no longer holds it: the record still goes
    legacy::deleteemulator("s2");
    EXPECT_TRUE(store()["_default"].empty());
}

}  // namespace
