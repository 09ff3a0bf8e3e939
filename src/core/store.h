#pragma once
// The emulator store: one JSON document file whose table "_default" maps
// document ids to emulator records. Every operation reads the whole file;
// every write rewrites it whole through a temporary file that replaces it,
// holding a lock across processes from its read to the replace. When the file
// is missing but a write left a whole store in its temporary file (Windows can
// remove the old file and fail to rename the new one), that copy is put back;
// while such a copy cannot be read, nothing takes the name and nothing removes it.
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json_text.h"

namespace core {

// Inside a store_file::AtOnce: another thread of this program is using the
// store at this moment (it may be waiting for another program itself).
class StoreBusy : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

namespace store_file {
class WriteLock;
}

// Matches records whose member `key` equals `value` exactly (a text never
// equals a number; a record without the key never matches).
struct FieldTest {
    std::string key;
    Json value;
    bool matches(const Json& record) const;
};

inline FieldTest where(std::string key, Json value) { return {std::move(key), std::move(value)}; }

// A query object builds field tests: `EmuQ.field("name") == "x"`.
struct Query {
    struct Field {
        std::string key;
        FieldTest operator==(Json value) const { return {key, std::move(value)}; }
    };
    Field field(std::string key) const { return {std::move(key)}; }
    Field name() const { return {"name"}; }
    Field displayname() const { return {"displayname"}; }
};

struct Document {
    long long id;
    Json record;
};

// Every operation waits, within bounds, for another program that holds the file
// or its lock, and for another thread of this program that uses the store.
// Inside a store_file::AtOnce nothing waits: the other program's sentence, or
// StoreBusy for another thread, comes at once.
class EmulatorStore {
public:
    // Creates the file, empty, when it is missing and no copy of a failed write
    // takes its place, under the lock across processes; fails (OsError) when it
    // cannot be created or opened for reading and writing, or when such a copy
    // cannot be read. Reads nothing else.
    static std::shared_ptr<EmulatorStore> open(const std::filesystem::path& path);

    std::vector<Document> all();
    size_t count();
    // Answered from the search cache when it holds the test.
    std::vector<Document> search(const FieldTest& test);
    // The same, always read from the file, which another handle or another
    // program may have changed since the cache was filled.
    std::vector<Document> search_file(const FieldTest& test);
    long long insert(const Json& record);
    // Inserts the record unless one matches `test`, in one step under the lock
    // that other handles and other processes take too: of several programs
    // adding one serial at once, one adds it. The new id, or no value.
    std::optional<long long> insert_unless(const FieldTest& test, const Json& record);
    std::vector<long long> update(const Json& fields, const FieldTest& test);
    std::vector<long long> remove(const FieldTest& test);
    void clear_cache();

    const std::filesystem::path& path() const { return path_; }

private:
    struct Table;
    explicit EmulatorStore(std::filesystem::path path, std::shared_ptr<std::mutex> lock);
    // The file's table; when the file is missing, a copy that a failed write
    // left takes its place first (under the write lock, `held` or one of its own).
    Table read_locked(const store_file::WriteLock* held = nullptr);
    Table decode(const std::string& text) const;
    // Puts back the newest whole copy a write left in a temporary file when the
    // file is missing; whether the file stands now. OsError when a copy cannot
    // be read or put in place.
    bool put_back_locked(const store_file::WriteLock* held);
    void write_locked(Table table);
    long long insert_locked(Table table, const Json& record);
    std::string describe() const;  // "The emulator store <path>"
    std::vector<Document> search_locked(const FieldTest& test);

    std::filesystem::path path_;
    std::shared_ptr<std::mutex> lock_;  // one per file, shared by every handle
    std::list<std::pair<std::string, std::vector<Document>>> cache_;  // most recent first
    std::optional<long long> last_id_;
};

// The process's two handles on "emulator.json", opened at start.
std::shared_ptr<EmulatorStore> EMULATOR_DB();
std::shared_ptr<EmulatorStore> emulatordb();
void set_process_stores(std::shared_ptr<EmulatorStore> main_handle,
                        std::shared_ptr<EmulatorStore> second_handle);

// The store's file name in the working directory.
inline constexpr const char* STORE_FILE = "emulator.json";

// Re-keys a serial: `name` old -> new through EMULATOR_DB, then empties the
// cache of emulatordb. Equal serials change nothing.
void rekey_store_serial(const std::string& old_serial, const std::string& new_serial);

}  // namespace core
