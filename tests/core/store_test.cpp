#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/emulator_record.h"
#include "core/errors.h"
#include "core/notice.h"
#include "core/run_state.h"
#include "core/store.h"
#include "core/store_file.h"
#include "core/store_file_detail.h"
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

std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const core::Error& e) {
        return e.what();
    }
    return "(no error)";
}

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

    // Bytes that are not UTF-8 (an encoded surrogate, a code point past U+10FFFF)
    // are stored as U+FFFD, so the store stays readable.
    db->update(Json{{"displayname", "\xED\xA0\x80|\xF4\x90\x80\x80"}}, where("name", "s"));
    EXPECT_EQ(read_file(dir / "emulator.json"),
              R"({"_default": {"1": {"name": "s", "displayname": "\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd\ufffd"}}})");
    EXPECT_EQ(db->count(), 1u);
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
    // Another handle (the legacy window, another program) re-keys the record:
    // the cache still answers the old serial, the file does not.
    b->update(Json{{"name", "y"}}, where("name", "x"));
    EXPECT_EQ(a->search(where("name", "x")).size(), 1u);
    EXPECT_TRUE(a->search_file(where("name", "x")).empty());
    EXPECT_EQ(a->search_file(where("name", "y")).size(), 1u);
}

TEST(Store, BadFilesFailEveryOperationAndStayUnchanged) {
    const std::string bad_files[] = {"   \n ", "[1, 2]", R"({"_default": {"one": {"name": "a"}}})",
                                     R"({"_default": [1]})", "{\"_default\": {\"1\": {\"name\": \"a\"}",
                                     // A member twice, which a write would cut to one.
                                     R"({"_default": {"1": {"name": "a"}, "1": {"name": "b"}}})",
                                     R"({"_default": {"1": {"name": "a", "wait": 5, "wait": 0}}})",
                                     R"({"_default": {"1": {"name": "a"}}, "_default": {}})"};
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
        // No temporary file is left behind either; the lock file stays.
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"emulator.json", "emulator.json.lock"}));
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

TEST(Store, EveryIdItWritesItReadsBack) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    write_file(path, R"({"_default": {"999999999999999999": {"name": "a"}}})");
    auto db = EmulatorStore::open(path);
    EXPECT_EQ(db->insert(Json{{"name", "b"}}), 1000000000000000000LL);
    EXPECT_EQ(EmulatorStore::open(path)->all().back().id, 1000000000000000000LL);

    // Past the highest id an id holds, the insert is refused and the file stays.
    const std::string full = R"({"_default": {"9223372036854775807": {"name": "a"}}})";
    write_file(path, full);
    auto fresh = EmulatorStore::open(path);
    EXPECT_EQ(fresh->all().front().id, 9223372036854775807LL);
    EXPECT_EQ(error_of([&] { fresh->insert(Json{{"name", "b"}}); }),
              "The emulator store " + path.string() +
                  " has no document id left after 9223372036854775807; the record was not added.");
    EXPECT_EQ(read_file(path), full);
}

TEST(Store, IdsThatCannotBeKeptAsTheyStandFailEveryOperation) {
    struct Case {
        std::string table, sentence;
    } cases[] = {
        {R"({"1": {"name": "a"}, "01": {"name": "b"}})", "has two documents with the id 1: \"1\" and \"01\"."},
        {R"({"7": {"name": "a"}, " +7": {"name": "b"}})", "has two documents with the id 7: \"7\" and \" +7\"."},
        // Unicode white space around the digits counts as blanks; U+001F does not.
        {"{\"3\": {}, \"\u3000\u00a03\u2029\": {}}",
         "has two documents with the id 3: \"3\" and \"\u3000\u00a03\u2029\"."},
        {"{\"\\u001f3\": {}}", "has a document id that is not a number: \"\x1f" "3\"."},
        {R"({"99999999999999999999": {"name": "a"}})",
         "has a document id beyond 9223372036854775807: \"99999999999999999999\"."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "emulator.json";
        const std::string content = R"({"_default": )" + c.table + "}";
        write_file(path, content);
        auto db = EmulatorStore::open(path);
        const std::string sentence = "The emulator store " + path.string() + " " + c.sentence;
        EXPECT_EQ(error_of([&] { db->all(); }), sentence);
        EXPECT_EQ(error_of([&] { db->insert(Json{{"name", "c"}}); }), sentence);
        EXPECT_EQ(error_of([&] { db->remove(where("name", "a")); }), sentence);
        EXPECT_EQ(read_file(path), content);
    }
    // One such id alone reads, and is written back in decimal.
    TempDir dir;
    write_file(dir / "emulator.json", R"({"_default": {" 01": {"name": "a"}}})");
    auto db = EmulatorStore::open(dir / "emulator.json");
    EXPECT_EQ(db->insert(Json{{"name", "b"}}), 2);
    EXPECT_EQ(read_file(dir / "emulator.json"), R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}}})");
}

TEST(Store, AHandEditedFileComesBackAsWrittenOrIsRefusedNamingTheMember) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    const std::string kept = R"({"_default": {"1": {"name": "a", "big": 18446744073709551615, )"
                             R"("low": -9223372036854775808, "odd": NaN, "far": -Infinity, "tiny": 5e-324}}})";
    write_file(path, kept);
    auto db = EmulatorStore::open(path);
    db->update(Json{{"wait", 1}}, where("name", "nobody"));
    EXPECT_EQ(read_file(path), kept);

    const std::string refused = R"({"_default": {"1": {"name": "a", "wait": 99999999999999999999}}})";
    write_file(path, refused);
    const std::string sentence = "The emulator store " + path.string() +
                                 " cannot be read as it stands. The member _default/1/wait holds the whole number "
                                 "99999999999999999999, which is beyond 64 bits.";
    EXPECT_EQ(error_of([&] { db->all(); }), sentence);
    EXPECT_EQ(error_of([&] { db->update(Json{{"wait", 1}}, where("name", "a")); }), sentence);
    EXPECT_EQ(read_file(path), refused);

    // Nested 20,000 deep (40 KB): refused before the reader descends, never a crash.
    const std::string deep = R"({"_default": {"1": {"name": "a", "x": )" + std::string(20000, '[') +
                             std::string(20000, ']') + "}}}";
    write_file(path, deep);
    EXPECT_EQ(error_of([&] { db->count(); }),
              "The emulator store " + path.string() + " nests arrays and objects deeper than 500 levels.");
    EXPECT_EQ(read_file(path), deep);
}

TEST(Store, AWriteKeepsTheFilesModeAndItsSymbolicLink) {
    for (const mode_t mode : {0600, 0640, 0604}) {
        TempDir dir;
        std::filesystem::create_directory(dir / "data");
        const auto real = dir / "data" / "emulators.json";
        write_file(real, "");
        ASSERT_EQ(::chmod(real.c_str(), mode), 0);
        std::filesystem::create_symlink("data/emulators.json", dir / "emulator.json");
        auto db = EmulatorStore::open(dir / "emulator.json");
        db->insert(Json{{"name", "a"}});
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "emulator.json"));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "emulator.json"), "data/emulators.json");
        EXPECT_EQ(read_file(real), R"({"_default": {"1": {"name": "a"}}})");
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST(Store, HandlesOpenedBeforeAndAfterAWriteShareOneLock) {
    TempDir dir;
    write_file(dir / "real.json", "");
    std::filesystem::create_symlink("real.json", dir / "emulator.json");
    auto before = EmulatorStore::open(dir / "emulator.json");
    before->insert(core::new_emulator_record("first"));
    auto after = EmulatorStore::open(dir / "emulator.json");
    std::vector<std::thread> writers;
    for (auto* db : {&before, &after}) {
        writers.emplace_back([db, &after] {
            for (int i = 0; i < 100; ++i)
                (*db)->insert(core::new_emulator_record((db == &after ? "after-" : "before-") + std::to_string(i)));
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(after->count(), 201u);
    EXPECT_EQ(before->count(), 201u);
}

TEST(Store, TemporaryFilesOfAKilledWriterGoAtTheNextWrite) {
    TempDir dir;
    write_file(dir / "emulator.json.tmp.4242.0", R"({"_defau)");
    write_file(dir / "emulator.json.tmp.1.17", "");
    write_file(dir / "emulator.json.tmp.notes", "mine");  // not a name the writer gives
    write_file(dir / "other.json.tmp.1.1", "");
    auto db = EmulatorStore::open(dir / "emulator.json");
    db->count();
    // Neither holds a whole store, so neither is put back; reading removes nothing.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"emulator.json", "emulator.json.lock",
                                                       "emulator.json.tmp.1.17", "emulator.json.tmp.4242.0",
                                                       "emulator.json.tmp.notes", "other.json.tmp.1.1"}));
    EXPECT_EQ(read_file(dir / "emulator.json"), "");
    db->insert(Json{{"name", "a"}});
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"emulator.json", "emulator.json.lock",
                                                       "emulator.json.tmp.notes", "other.json.tmp.1.1"}));
}

// A folder this user may not write is no other program holding the file: the
// write answers at once with "cannot be written", the file stays, nothing is left.
TEST(Store, AFolderThatCannotBeWrittenIsRefusedAtOnce) {
    for (const bool written_before : {true, false}) {
        TempDir dir;
        const auto path = dir / "emulator.json";
        if (!written_before) write_file(path, "");  // a store put there by hand: no lock file yet
        auto db = EmulatorStore::open(path);
        if (written_before) db->insert(Json{{"name", "a"}});  // the lock file stands
        const std::string before = read_file(path);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        {
            testsupport::Unwritable folder(dir.path());
            error = error_of([&] { db->insert(Json{{"name", "b"}}); });
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error, written_before ? path.string() + " cannot be written: Operation not permitted"
                                        : path.string() + " cannot be written: its lock file " + path.string() +
                                              ".lock cannot be opened: Operation not permitted");
        EXPECT_LT(took.count(), 2.0);
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(files_in(dir).size(), written_before ? 2u : 1u);
    }
}

namespace {

// Copies of the store that the system refuses to read, as a scanner or a sync
// client holding one does on Windows, while `refusals` lasts (-1: until reset).
struct RefusedCopies {
    static inline std::atomic<int> refusals{0};
    static inline std::atomic<int> reads{0};
    static std::string read(const std::filesystem::path& p) {
        ++reads;
        if (refusals != 0) {
            if (refusals > 0) --refusals;
            throw core::OsError("Cannot read " + p.string() + ": Permission denied", EACCES);
        }
        return core::store_file::read(p);
    }
    explicit RefusedCopies(int n) {
        refusals = n;
        reads = 0;
        core::store_file::detail::copy_read_call() = read;
    }
    ~RefusedCopies() { core::store_file::detail::copy_read_call() = core::store_file::read; }
};

const char* kTwo = R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}}})";

}  // namespace

// Windows can leave the only copy of the store in a write's temporary file.
// While that copy cannot be read, nothing takes the missing file's name and
// nothing removes the copy as stale: the operation fails saying what to do, and
// the next one, once the copy reads, puts it back with every record.
TEST(Store, TheOnlyCopyIsWaitedForAndNeverReplacedWhileItCannotBeRead) {
    struct Case {
        const char* what;
        int refusals;      // -1: past the wait
        bool while_open;   // missing while the program runs, found by a write
    };
    for (const Case c : {Case{"for a moment, at open", 1, false}, Case{"past the wait, at open", -1, false},
                         Case{"past the wait, at a write", -1, true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "emulator.json";
        const auto copy = dir / "emulator.json.tmp.77.0";
        std::shared_ptr<EmulatorStore> db;
        if (c.while_open) db = EmulatorStore::open(path);
        std::filesystem::remove(path);
        write_file(copy, kTwo);
        core::store_file::ShortWaitsForTests waits(0.2, core::store_file::LOCK_WAIT_SECONDS);
        std::vector<std::string> notices;
        core::set_notice_sink([&](const std::string& line) { notices.push_back(line); });
        {
            RefusedCopies refused(c.refusals);
            const std::string error = error_of([&] {
                if (c.while_open)
                    db->insert(Json{{"name", "c"}});
                else
                    db = EmulatorStore::open(path);
            });
            if (c.refusals > 0) {
                EXPECT_EQ(error, "(no error)");
            } else {
                EXPECT_EQ(error, path.string() + " is missing, and the copy that its last write left in " +
                                     copy.string() +
                                     " cannot be read: Permission denied. Nothing was changed. Close the program "
                                     "that holds that copy (a virus scanner or a sync client) and try again: the "
                                     "copy then takes its place.");
                EXPECT_GT(RefusedCopies::reads, 1);  // it was tried again before the sentence
                EXPECT_FALSE(std::filesystem::exists(path));
                EXPECT_EQ(read_file(copy), kTwo);
                EXPECT_TRUE(notices.empty());
            }
        }
        // Readable now: the next open puts it back, and a later insert keeps every record.
        db = EmulatorStore::open(path);
        EXPECT_EQ(notices, std::vector<std::string>{path.string() +
                                                    " was missing; the copy that its last write left in " +
                                                    copy.string() + " was put in its place."});
        core::set_notice_sink(nullptr);
        db->insert(Json{{"name", "c"}});
        EXPECT_EQ(read_file(path), R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}, "3": {"name": "c"}}})");
        EXPECT_EQ(EmulatorStore::open(path)->count(), 3u);
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"emulator.json", "emulator.json.lock"}));
    }
}

// A list refresh reads at once or not at all: the only copy that cannot be
// read is tried once, with the waits in force, and nothing takes the name.
TEST(Store, AReadAtOnceTriesTheOnlyCopyOnce) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    const auto copy = dir / "emulator.json.tmp.77.0";
    auto db = EmulatorStore::open(path);
    std::filesystem::remove(path);
    write_file(copy, kTwo);
    std::string error;
    {
        RefusedCopies refused(-1);
        core::store_file::AtOnce at_once;
        error = error_of([&] { db->all(); });
        EXPECT_EQ(RefusedCopies::reads, 1);
        EXPECT_EQ(error_of([&] { EmulatorStore::open(path); }), error);
        EXPECT_EQ(RefusedCopies::reads, 2);
    }
    EXPECT_EQ(error, path.string() + " is missing, and the copy that its last write left in " + copy.string() +
                         " cannot be read: Permission denied. Nothing was changed. Close the program that holds "
                         "that copy (a virus scanner or a sync client) and try again: the copy then takes its place.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(core::store_file::at_once());
    EXPECT_EQ(db->count(), 2u);  // readable again: put back
}

// The copy reads, but cannot take the name: a folder that refuses this user
// new names (immutable here; on Windows, rights or a read-only drive) is no
// program holding the copy. The sentence says that emulator.json is missing,
// that nothing changed and what to check, at once.
TEST(Store, TheOnlyCopyThatCannotBePutInPlaceIsNamed) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    const auto copy = dir / "emulator.json.tmp.77.0";
    write_file(copy, kTwo);
    write_file(dir / "emulator.json.lock", "");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    {
        testsupport::Unwritable folder(dir.path());
        error = error_of([&] { EmulatorStore::open(path); });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, path.string() + " is missing, and the copy that its last write left in " + copy.string() +
                         " cannot be put in its place: Operation not permitted. Nothing was changed. This user may "
                         "not rename files in " + dir.path().string() +
                         ": check that this user may change that folder and the files in it, and that its drive is "
                         "not read-only, then try again: the copy then takes its place.");
    EXPECT_LT(took.count(), core::store_file::SHARED_FILE_RETRY_SECONDS / 4);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"emulator.json.lock", "emulator.json.tmp.77.0"}));
    EXPECT_EQ(EmulatorStore::open(path)->count(), 2u);
}

namespace {
// Another program that does not take the store's lock (a sync client bringing
// back its own emulator.json) while the copy is being read.
struct FileAppearsWhileTheCopyIsRead {
    static inline std::filesystem::path store;
    static std::string read(const std::filesystem::path& p) {
        std::string text = core::store_file::read(p);
        write_file(store, R"({"_default": {"5": {"name": "theirs"}}})");
        return text;
    }
    explicit FileAppearsWhileTheCopyIsRead(const std::filesystem::path& path) {
        store = path;
        core::store_file::detail::copy_read_call() = read;
    }
    ~FileAppearsWhileTheCopyIsRead() { core::store_file::detail::copy_read_call() = core::store_file::read; }
};
}  // namespace

// The copy never takes a name that another program's file took meanwhile:
// that file stays and is read, the copy stays, and the notice says so instead
// of telling of a put-back that did not happen.
TEST(Store, AFileThatTakesTheNameWhileTheCopyIsReadStaysAndIsToldOf) {
    TempDir dir;
    const auto path = dir / "emulator.json";
    const auto copy = dir / "emulator.json.tmp.77.0";
    write_file(copy, kTwo);
    std::vector<std::string> notices;
    core::forget_waiting_notices_for_tests();  // earlier tests' puts-back
    core::set_notice_sink([&](const std::string& line) { notices.push_back(line); });
    std::vector<std::string> names;
    {
        FileAppearsWhileTheCopyIsRead other(path);
        for (const auto& d : EmulatorStore::open(path)->all()) names.push_back(d.record.value("name", ""));
    }
    core::set_notice_sink(nullptr);
    EXPECT_EQ(names, std::vector<std::string>{"theirs"});
    EXPECT_EQ(read_file(path), R"({"_default": {"5": {"name": "theirs"}}})");
    EXPECT_EQ(read_file(copy), kTwo);
    EXPECT_EQ(notices, std::vector<std::string>{
                           path.string() + " was missing; before the copy that its last write left in " +
                           copy.string() +
                           " could take its place, another program put a new file there. The new file is used; the "
                           "copy was left as it is."});
}

TEST(EmulatorRecord, OptionsReadInTheRangeTheyAreWrittenIn) {
    const std::string beyond = ", which is beyond the whole numbers an option holds (-2147483648 to 2147483647).";
    struct Case {
        Json value;
        std::string read;  // the number, or the sentence
    } cases[] = {
        {Json(18446744073709551615ULL), "The option wait holds 18446744073709551615" + beyond},
        {Json(9223372036854775807LL), "The option wait holds 9223372036854775807" + beyond},
        {Json(-2147483649LL), "The option wait holds -2147483649" + beyond},
        {Json(3e10), "The option wait holds 30000000000.0" + beyond},
        {Json("99999999999"), "The option wait holds \"99999999999\"" + beyond},
        {Json(2147483647), "2147483647"},
        {Json(-2147483647 - 1), "-2147483648"},
        {Json(" +7 "), "7"},
        {Json(1.9), "1"},
        {Json(true), "1"},
        {Json(std::nan("")), "The option wait holds NaN, which is not a whole number."},
        {Json("seven"), "The option wait holds \"seven\", which is not a whole number."},
    };
    for (const auto& c : cases) {
        std::string read;
        try {
            read = std::to_string(core::option_int(Json{{"wait", c.value}}, "wait"));
        } catch (const core::RuntimeError& e) {
            read = e.what();
        }
        EXPECT_EQ(read, c.read) << core::dump_json_text(c.value);
    }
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
