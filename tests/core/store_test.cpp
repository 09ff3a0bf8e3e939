#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/emulator_record.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"
#include "support/testsupport.h"

using core::EmulatorStore;
using core::Json;
using core::where;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

const char* kNewRecord =
    R"({"_default": {"1": {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0, )"
    R"("darklingslevel": 0, "cityrss": 0, "traintroops": 0, "collectvip": 0, "alliancehelps": 0, "wait": 0, )"
    R"("breadoption": 0, "woodoption": 0, "stoneoption": 0, "alliancegifts": 0, "troops": 0, "bountymissions": 0}}})";

Json editor_save(const std::string& displayname) {
    Json f = Json::object();
    for (auto key : core::EDITOR_SAVE_KEYS) f[std::string(key)] = 1;
    f["displayname"] = displayname;
    f["zombietype"] = "Herb";
    return f;
}

}  // namespace

TEST(Store, OpenCreatesAnEmptyFileAndLeavesAnExistingOneAlone) {
    TempDir dir;
    auto db = EmulatorStore::open(dir / "emulator.json");
    EXPECT_TRUE(std::filesystem::exists(dir / "emulator.json"));
    EXPECT_EQ(std::filesystem::file_size(dir / "emulator.json"), 0u);
    EXPECT_EQ(db->count(), 0u);
    EXPECT_TRUE(db->all().empty());

    const std::string odd = "{\"_default\":{\"3\":{\"name\":\"x\"}},\"other\":[1, 2]}";
    write_file(dir / "b.json", odd);
    auto db2 = EmulatorStore::open(dir / "b.json");
    EXPECT_EQ(db2->count(), 1u);
    EXPECT_EQ(read_file(dir / "b.json"), odd);
}

TEST(Store, OpenFailsOnADirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir / "emulator.json");
    EXPECT_THROW(EmulatorStore::open(dir / "emulator.json"), core::OsError);
}

TEST(Store, NewRecordIsWrittenInTheExactTextForm) {
    TempDir dir;
    auto db = EmulatorStore::open(dir / "emulator.json");
    EXPECT_EQ(db->insert(core::new_emulator_record("emulator-5554")), 1);
    EXPECT_EQ(read_file(dir / "emulator.json"), kNewRecord);

    // The editor's first save appends zombietype at the end; a second keeps the order.
    db->update(editor_save("Main"), where("name", "emulator-5554"));
    const std::string first = read_file(dir / "emulator.json");
    EXPECT_NE(first.find(R"("bountymissions": 1, "zombietype": "Herb"}}})"), std::string::npos) << first;
    db->update(editor_save("Main"), where("name", "emulator-5554"));
    EXPECT_EQ(read_file(dir / "emulator.json"), first);
    auto rec = db->all().front().record;
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.front(), "name");
    EXPECT_EQ(keys.back(), "zombietype");
}

TEST(Store, NonAsciiIsEscapedAndTheFileStaysAscii) {
    TempDir dir;
    auto db = EmulatorStore::open(dir / "emulator.json");
    db->insert(Json{{"name", "s"}, {"displayname", "Caf\xC3\xA9 \xF0\x9F\x98\x80"}});
    const auto text = read_file(dir / "emulator.json");
    EXPECT_EQ(text, R"({"_default": {"1": {"name": "s", "displayname": "Caf\u00e9 \ud83d\ude00"}}})");
    EXPECT_EQ(db->all().front().record["displayname"], "Caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(Store, DocumentIdsCountOnAndNeverRepeatOneInTheFile) {
    TempDir dir;
    write_file(dir / "emulator.json", R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}, "5": {"name": "c"}}})");
    auto db = EmulatorStore::open(dir / "emulator.json");
    EXPECT_EQ(db->insert(Json{{"name", "d"}}), 6);
    db->remove(where("name", "d"));
    EXPECT_EQ(db->insert(Json{{"name", "e"}}), 7);  // the handle counts on
    auto fresh = EmulatorStore::open(dir / "emulator.json");
    EXPECT_EQ(fresh->insert(Json{{"name", "f"}}), 8);  // highest in the file plus one

    // Another handle inserted past this one's memory: never an id that stands in the file.
    auto a = EmulatorStore::open(dir / "emulator.json");
    auto b = EmulatorStore::open(dir / "emulator.json");
    EXPECT_EQ(a->insert(Json{{"name", "g"}}), 9);
    EXPECT_EQ(b->insert(Json{{"name", "h"}}), 10);
    EXPECT_EQ(a->insert(Json{{"name", "i"}}), 11);
    std::set<long long> ids;
    for (const auto& d : a->all()) EXPECT_TRUE(ids.insert(d.id).second);
}

TEST(Store, UpdateAndRemoveThatMatchNothingRewriteInTheTextForm) {
    TempDir dir;
    write_file(dir / "emulator.json", "{\n  \"_default\": {\n    \"1\": {\"name\": \"a\", \"wait\": 3}\n  }\n}\n");
    auto db = EmulatorStore::open(dir / "emulator.json");
    EXPECT_TRUE(db->update(Json{{"wait", 1}}, where("name", "zz")).empty());
    EXPECT_EQ(read_file(dir / "emulator.json"), R"({"_default": {"1": {"name": "a", "wait": 3}}})");
    EXPECT_TRUE(db->remove(where("name", "zz")).empty());
    EXPECT_EQ(read_file(dir / "emulator.json"), R"({"_default": {"1": {"name": "a", "wait": 3}}})");
}

TEST(Store, OtherTopLevelMembersStayInTheirPlace) {
    TempDir dir;
    write_file(dir / "emulator.json", R"({"first": 1, "_default": {}, "last": "x"})");
    auto db = EmulatorStore::open(dir / "emulator.json");
    db->insert(Json{{"name", "a"}});
    EXPECT_EQ(read_file(dir / "emulator.json"), R"({"first": 1, "_default": {"1": {"name": "a"}}, "last": "x"})");

    write_file(dir / "n.json", R"({"first": 1})");
    auto db2 = EmulatorStore::open(dir / "n.json");
    db2->insert(Json{{"name", "a"}});
    EXPECT_EQ(read_file(dir / "n.json"), R"({"first": 1, "_default": {"1": {"name": "a"}}})");
}

TEST(Store, FieldTestsAreExact) {
    TempDir dir;
    auto db = EmulatorStore::open(dir / "emulator.json");
    db->insert(Json{{"name", "a"}, {"wait", 1}});
    db->insert(Json{{"name", "b"}, {"zombietype", "Grain"}});
    db->insert(Json{{"name", "A"}, {"wait", "1"}});
    EXPECT_EQ(db->search(where("zombietype", "Grain")).size(), 1u);  // a missing kind never matches
    EXPECT_EQ(db->search(where("name", "a")).size(), 1u);           // case-sensitive
    EXPECT_EQ(db->search(where("wait", 1)).size(), 1u);             // a text never equals a number
    EXPECT_EQ(db->search(where("wait", "1")).front().record["name"], "A");
    // The record without a kind still reads as "Grain".
    EXPECT_EQ(core::read_options(db->search(where("name", "a")).front().record).zombietype, "Grain");
}

TEST(Store, RekeyingKeepsIdAndOrderAndReachesTheSecondHandle) {
    TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    auto main_handle = EmulatorStore::open("emulator.json");
    auto second = EmulatorStore::open("emulator.json");
    core::set_process_stores(main_handle, second);
    main_handle->insert(core::new_emulator_record("x"));
    main_handle->insert(core::new_emulator_record("127.0.0.1:5555"));

    // The second handle has the old answer cached.
    EXPECT_TRUE(second->search(where("name", "emulator-5554")).empty());
    const auto before = read_file("emulator.json");
    core::rekey_store_serial("127.0.0.1:5555", "127.0.0.1:5555");
    EXPECT_EQ(read_file("emulator.json"), before);

    core::rekey_store_serial("127.0.0.1:5555", "emulator-5554");
    auto found = second->search(where("name", "emulator-5554"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, 2);
    EXPECT_EQ(found.front().record.begin().key(), "name");
    EXPECT_EQ(found.front().record["displayname"], "127.0.0.1:5555");
    core::set_process_stores(nullptr, nullptr);
}

TEST(Store, SearchCacheAnswersUntilAWriteOrClear) {
    TempDir dir;
    auto a = EmulatorStore::open(dir / "emulator.json");
    auto b = EmulatorStore::open(dir / "emulator.json");
    EXPECT_TRUE(a->search(where("name", "x")).empty());
    b->insert(Json{{"name", "x"}});
    EXPECT_TRUE(a->search(where("name", "x")).empty());  // remembered answer
    EXPECT_EQ(a->count(), 1u);                            // count never uses the cache
    a->clear_cache();
    EXPECT_EQ(a->search(where("name", "x")).size(), 1u);
}

TEST(Store, BadFilesFailEveryOperationAndStayUnchanged) {
    const std::string bad_files[] = {"   \n ", "[1, 2]", R"({"_default": {"one": {"name": "a"}}})",
                                     R"({"_default": [1]})", "{\"_default\": {\"1\": {\"name\": \"a\"}"};
    for (const auto& content : bad_files) {
        TempDir dir;
        write_file(dir / "emulator.json", content);
        auto db = EmulatorStore::open(dir / "emulator.json");
        EXPECT_THROW(db->all(), core::DecodeError) << content;
        EXPECT_THROW(db->count(), core::DecodeError) << content;
        EXPECT_THROW(db->search(where("name", "a")), core::DecodeError) << content;
        EXPECT_THROW(db->insert(core::new_emulator_record("a")), core::DecodeError) << content;
        EXPECT_THROW(db->update(Json{{"wait", 1}}, where("name", "a")), core::DecodeError) << content;
        EXPECT_THROW(db->remove(where("name", "a")), core::DecodeError) << content;
        EXPECT_EQ(read_file(dir / "emulator.json"), content);
        // No temporary file is left behind either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(Store, ConcurrentWritersThroughSeveralHandlesLoseNothing) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    constexpr int kThreads = 6, kEach = 25;
    std::atomic<bool> bad{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            auto db = EmulatorStore::open(path);
            for (int i = 0; i < kEach; ++i) {
                const std::string serial = "s" + std::to_string(t) + "-" + std::to_string(i);
                db->insert(core::new_emulator_record(serial));
                db->update(Json{{"wait", i}}, where("name", serial));
                // Every read sees valid JSON.
                try {
                    core::parse_json_text(read_file(path));
                } catch (...) {
                    bad = true;
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_FALSE(bad.load());
    auto all = EmulatorStore::open(path)->all();
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    std::set<long long> ids;
    for (const auto& d : all) ids.insert(d.id);
    EXPECT_EQ(ids.size(), all.size());
}

TEST(EmulatorRecord, ReadDefaultsAndLegacyTextLevel) {
    auto o = core::read_options(Json::object());
    EXPECT_EQ(o.darklings, 0);
    EXPECT_EQ(o.zombietype, "Grain");
    o = core::read_options(Json{{"darklingslevel", "12"}, {"wait", 5}, {"zombietype", "Herb"}});
    EXPECT_EQ(o.darklingslevel, 12);
    EXPECT_EQ(o.wait, 5);
    EXPECT_EQ(o.zombietype, "Herb");
    EXPECT_THROW(core::read_options(Json{{"darklingslevel", "twelve"}}), core::RuntimeError);
    EXPECT_EQ(core::display_label(Json{{"name", "n"}}), "n");
    EXPECT_EQ(core::display_label(Json::object()), "Unknown");
}
