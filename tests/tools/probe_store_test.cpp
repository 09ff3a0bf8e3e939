// veradin-probe's store subcommands, run as a program in a working folder.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <sstream>
#include <thread>

#include "core/emulator_record.h"
#include "core/json_text.h"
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
    struct Case {
        std::string content, reason;
    } cases[] = {
        {"[1, 2]", "does not hold a JSON object"},
        // Deep enough to overflow a recursive reader's stack.
        {R"({"_default": {"1": {"x": )" + std::string(20000, '[') + std::string(20000, ']') + "}}}",
         "nests arrays and objects deeper than 500 levels."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::write_file(dir / "emulator.json", c.content);
        for (const auto& command : {std::vector<std::string>{"store-add", "emulator-5554"},
                                    std::vector<std::string>{"store-list"}}) {
            const auto r = probe(dir, command);
            EXPECT_EQ(r.exit_code, 1) << command[0];
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
        EXPECT_EQ(read_file(dir / "emulator.json"), c.content);
    }
}

// Other programs write the store beside this one: every read-modify-write
// holds a lock across processes.
TEST(ProbeStore, TwentyProgramsAddingAtOnceKeepEveryRecord) {
    TempDir dir;
    constexpr int kPrograms = 20;
    std::latch go(kPrograms);
    std::vector<int> exit_codes(kPrograms, -1);
    std::vector<std::thread> runs;
    for (int i = 0; i < kPrograms; ++i) {
        runs.emplace_back([&, i] {
            go.arrive_and_wait();
            exit_codes[i] = probe(dir, {"store-add", "s" + std::to_string(i)}).exit_code;
        });
    }
    for (auto& r : runs) r.join();
    EXPECT_EQ(exit_codes, std::vector<int>(kPrograms, 0));
    std::istringstream list(probe(dir, {"store-list"}).out);
    std::set<std::string> ids;
    for (std::string line; std::getline(list, line);) ids.insert(line.substr(0, line.find('\t')));
    EXPECT_EQ(ids.size(), static_cast<size_t>(kPrograms));
}

// "Add this serial unless a record has it" is one step across programs: forty
// programs adding the same serial at once leave one record for it.
TEST(ProbeStore, FortyProgramsAddingOneSerialAtOnceLeaveOneRecord) {
    TempDir dir;
    constexpr int kPrograms = 40;
    std::latch go(kPrograms);
    std::vector<testsupport::Run> results(kPrograms);
    std::vector<std::thread> runs;
    for (int i = 0; i < kPrograms; ++i) {
        runs.emplace_back([&, i] {
            go.arrive_and_wait();
            results[i] = probe(dir, {"store-add", "emulator-5554"});
        });
    }
    for (auto& r : runs) r.join();
    int added = 0;
    for (const auto& r : results) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        added += r.out.empty() ? 0 : 1;
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(probe(dir, {"store-list"}).out,
              "1\t" + core::dump_json_text(core::new_emulator_record("emulator-5554")) + "\n");
}
