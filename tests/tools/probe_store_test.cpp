// veradin-probe's store subcommands, run as a program in a working folder.
#include <gtest/gtest.h>

#include "support/testsupport.h"

using testsupport::read_file;
using testsupport::TempDir;

namespace {

testsupport::Run probe(const TempDir& dir, const std::vector<std::string>& args) {
    return testsupport::run(testsupport::binary("veradin-probe"), args, dir.path());
}

}  // namespace

TEST(ProbeStore, AddSaveListAndRekey) {
    TempDir dir;
    ASSERT_EQ(probe(dir, {"store-add", "emulator-5554", "emulator-5554", std::string(40, 'x'), "127.0.0.1:5565"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "emulator.json"),
              R"({"_default": {"1": {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0, )"
              R"("darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, "alliancehelps": 0, )"
              R"("wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, "alliancegifts": 0, "troops": 0, )"
              R"("bountymissions": 0}, "2": {"name": "127.0.0.1:5565", "displayname": "127.0.0.1:5565", )"
              R"("darklings": 0, "darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, )"
              R"("alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0, "stoneoption": 0, )"
              R"("alliancegifts": 0, "troops": 0, "bountymissions": 0}}})");

    ASSERT_EQ(probe(dir, {"store-save", "emulator-5554", "displayname=Main 1", "wait=15", "darklingslevel=07",
                          "zombietype=Lumber"}).exit_code, 0);
    const auto list = probe(dir, {"store-list"});
    EXPECT_EQ(list.out.substr(0, list.out.find('\n')),
              "1\t{\"name\": \"emulator-5554\", \"displayname\": \"Main 1\", \"darklings\": 0, \"darklingslevel\": 7, "
              "\"cityrss\": 0, \"traintroops\": 0, \"collectvip\": 0, \"alliancehelps\": 0, \"wait\": 15, "
              "\"breadoption\": 0, \"woodoption\": 0, \"stoneoption\": 0, \"alliancegifts\": 0, \"troops\": 0, "
              "\"bountymissions\": 0, \"zombietype\": \"Lumber\"}");

    EXPECT_EQ(probe(dir, {"store-save", "emulator-5554", "name=x"}).exit_code, 2);  // not an editor member
    ASSERT_EQ(probe(dir, {"store-rekey", "emulator-5554", "127.0.0.1:5555"}).exit_code, 0);
    EXPECT_NE(probe(dir, {"store-list"}).out.find("1\t{\"name\": \"127.0.0.1:5555\", \"displayname\": \"Main 1\""),
              std::string::npos);
}

TEST(ProbeStore, ABadStoreIsReportedAndLeftAlone) {
    TempDir dir;
    testsupport::write_file(dir / "emulator.json", "[1, 2]");
    const auto r = probe(dir, {"store-add", "emulator-5554"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("does not hold a JSON object"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "emulator.json"), "[1, 2]");
}
