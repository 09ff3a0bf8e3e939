#include "core/store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/errors.h"
#include "core/notice.h"
#include "core/store_file.h"

namespace fs = std::filesystem;

namespace core {

struct EmulatorStore::Table {
    Json root = Json::object();                // the whole file's object
    std::vector<std::pair<long long, Json>> docs;  // _default, in file order
};

namespace {

// One lock per file, whatever path or link names it.
std::shared_ptr<std::mutex> lock_for(const fs::path& path) {
    static auto* guard = new std::mutex;
    static auto* locks = new std::map<fs::path, std::shared_ptr<std::mutex>>;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(store_file::final_target(path), ec), ec);
    if (ec) key = fs::absolute(path).lexically_normal();
    std::lock_guard lock(*guard);
    auto& slot = (*locks)[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// "The emulator store <path>", the subject of the store's sentences.
std::string describe_store(const fs::path& path) { return "The emulator store " + store_file::display(path); }

// The store's lock within this process; inside an AtOnce only when it is free
// now, since its holder may be waiting for another program.
std::unique_lock<std::mutex> hold(std::mutex& lock, const fs::path& path) {
    if (!store_file::at_once()) return std::unique_lock(lock);
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) throw StoreBusy(describe_store(path) + " is in use by another task of this program.");
    return guard;
}

constexpr long long kHighestId = std::numeric_limits<long long>::max();

// Python's int() on an id: blanks around, an optional plus sign, decimal
// digits. No id when the text is none; `too_large` when the digits are more
// than an id holds.
struct ParsedId {
    std::optional<long long> id;
    bool too_large = false;
};

// White space as the rest of the program trims it (Unicode White_Space less
// the C0 separators U+001C..U+001F).
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without the white space around it; ids come from the JSON reader, so they are UTF-8.
std::string stripped(const std::string& text) {
    size_t begin = 0, end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        if (!white_space(next_code_point(text, i))) {
            if (end == 0) begin = at;
            end = i;
        }
    }
    return text.substr(begin, end - begin);
}

ParsedId parse_id(const std::string& text) {
    std::string t = stripped(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return {};
    for (char c : t)
        if (c < '0' || c > '9') return {};
    long long id = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), id);
    if (r.ec == std::errc::result_out_of_range) return {std::nullopt, true};
    return {id};
}

std::string cache_key(const FieldTest& test) {
    return test.key + '\x1f' + dump_json_text(test.value);
}

}  // namespace

bool FieldTest::matches(const Json& record) const {
    if (!record.is_object()) return false;
    auto it = record.find(key);
    if (it == record.end()) return false;
    const Json& v = *it;
    if (v.is_string() != value.is_string()) return false;
    return v == value;
}

EmulatorStore::EmulatorStore(fs::path path, std::shared_ptr<std::mutex> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

std::shared_ptr<EmulatorStore> EmulatorStore::open(const fs::path& path) {
    auto lock = lock_for(path);
    const auto guard = hold(*lock, path);
    std::shared_ptr<EmulatorStore> store(new EmulatorStore(path, std::move(lock)));
    if (store_file::open_if_present(path)) return store;
    // Missing: under the lock that writers hold, so that no empty file takes the
    // name while another program replaces the file, or before the copy that a
    // failed write left is back.
    store_file::WriteLock file_lock(path);
    store->put_back_locked(&file_lock);
    store_file::create_if_missing(path);
    return store;
}

bool EmulatorStore::put_back_locked(const store_file::WriteLock* held) {
    const fs::path target = store_file::final_target(path_);
    std::error_code ec;
    if (fs::exists(target, ec) || ec || store_file::temporaries(path_).empty()) return false;
    std::optional<store_file::WriteLock> file_lock;
    if (!held) file_lock.emplace(path_);
    if (fs::exists(target, ec) || ec) return true;  // another program put it back meanwhile
    // A write that Windows could not finish leaves its new text only in its
    // temporary file: the newest one that holds a whole store takes the name.
    // A copy that cannot be read yet fails the operation (read_copy): the name
    // stays free and the copy stays, for the next attempt.
    for (const auto& temporary : store_file::temporaries(path_)) {
        const auto text = store_file::read_copy(temporary, path_);
        if (!text || text->empty()) continue;
        try {
            decode(*text);
        } catch (const RuntimeError&) {
            continue;  // not a whole store: what a killed writer left
        }
        if (store_file::put_in_place(temporary, path_))
            notice(store_file::display(path_) + " was missing; the copy that its last write left in " +
                   store_file::display(temporary) + " was put in its place.");
        else
            notice(store_file::display(path_) + " was missing; before the copy that its last write left in " +
                   store_file::display(temporary) +
                   " could take its place, another program put a new file there. The new file is used; the copy "
                   "was left as it is.");
        return true;
    }
    return false;
}

std::string EmulatorStore::describe() const { return describe_store(path_); }

EmulatorStore::Table EmulatorStore::read_locked(const store_file::WriteLock* held) {
    try {
        return decode(store_file::read(path_));
    } catch (const OsError&) {
        // Missing: the copy a failed write left, if any, takes its place.
        if (!put_back_locked(held)) throw;
    }
    return decode(store_file::read(path_));
}

EmulatorStore::Table EmulatorStore::decode(const std::string& text) const {
    Table table;
    if (text.empty()) return table;
    table.root = parse_json_text(text, describe());
    if (!table.root.is_object()) throw DecodeError(describe() + " does not hold a JSON object.");
    auto it = table.root.find("_default");
    if (it == table.root.end()) return table;
    if (!it->is_object())
        throw DecodeError("The table _default of the emulator store " + store_file::display(path_) +
                          " is not a JSON object.");
    std::unordered_map<long long, std::string> seen;
    table.docs.reserve(it->size());
    for (auto d = it->begin(); d != it->end(); ++d) {
        const auto parsed = parse_id(d.key());
        if (parsed.too_large)
            throw DecodeError(describe() + " has a document id beyond " + std::to_string(kHighestId) + ": \"" +
                              d.key() + "\".");
        if (!parsed.id)
            throw DecodeError(describe() + " has a document id that is not a number: \"" + d.key() + "\".");
        // "1", "01" and " 1" are one id: a write would keep only one of them.
        const auto [other, fresh] = seen.emplace(*parsed.id, d.key());
        if (!fresh)
            throw DecodeError(describe() + " has two documents with the id " + std::to_string(*parsed.id) + ": \"" +
                              other->second + "\" and \"" + d.key() + "\".");
        table.docs.emplace_back(*parsed.id, std::move(d.value()));
    }
    return table;
}

void EmulatorStore::write_locked(Table table) {
    Json docs = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(docs.get_ref<Json::object_t&>());
    members.reserve(table.docs.size());
    for (auto& [id, record] : table.docs) members.emplace_back(std::to_string(id), std::move(record));
    Json root = table.root.is_object() ? std::move(table.root) : Json::object();
    root["_default"] = std::move(docs);  // keeps its place when present, else goes last
    const std::string text = dump_json_text(root);
    store_file::remove_stale_temporaries(path_);
    store_file::replace(path_, text);
    cache_.clear();
}

std::vector<Document> EmulatorStore::all() {
    const auto guard = hold(*lock_, path_);
    std::vector<Document> out;
    for (auto& [id, rec] : read_locked().docs) out.push_back({id, std::move(rec)});
    return out;
}

size_t EmulatorStore::count() {
    const auto guard = hold(*lock_, path_);
    return read_locked().docs.size();
}

std::vector<Document> EmulatorStore::search(const FieldTest& test) {
    const auto guard = hold(*lock_, path_);
    const std::string key = cache_key(test);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == key) {
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second;
        }
    }
    auto out = search_locked(test);
    cache_.emplace_front(key, out);
    if (cache_.size() > 10) cache_.pop_back();
    return out;
}

std::vector<Document> EmulatorStore::search_file(const FieldTest& test) {
    const auto guard = hold(*lock_, path_);
    return search_locked(test);
}

std::vector<Document> EmulatorStore::search_locked(const FieldTest& test) {
    std::vector<Document> out;
    for (auto& [id, rec] : read_locked().docs)
        if (test.matches(rec)) out.push_back({id, std::move(rec)});
    return out;
}

long long EmulatorStore::insert_locked(Table table, const Json& record) {
    long long highest = 0;
    for (const auto& d : table.docs) highest = std::max(highest, d.first);
    // Counts on from this handle's last id, but never gives one that stands in
    // the file, nor one past what an id can hold.
    if (highest == kHighestId || last_id_ == kHighestId)
        throw RuntimeError(describe() + " has no document id left after " + std::to_string(kHighestId) +
                           "; the record was not added.");
    const long long id = std::max(last_id_ ? *last_id_ + 1 : 1, highest + 1);
    table.docs.emplace_back(id, record);
    write_locked(std::move(table));
    last_id_ = id;
    return id;
}

long long EmulatorStore::insert(const Json& record) {
    const auto guard = hold(*lock_, path_);
    store_file::WriteLock file_lock(path_);
    return insert_locked(read_locked(&file_lock), record);
}

std::optional<long long> EmulatorStore::insert_unless(const FieldTest& test, const Json& record) {
    const auto guard = hold(*lock_, path_);
    store_file::WriteLock file_lock(path_);
    Table table = read_locked(&file_lock);
    for (const auto& d : table.docs)
        if (test.matches(d.second)) return std::nullopt;
    return insert_locked(std::move(table), record);
}

std::vector<long long> EmulatorStore::update(const Json& fields, const FieldTest& test) {
    const auto guard = hold(*lock_, path_);
    store_file::WriteLock file_lock(path_);
    Table table = read_locked(&file_lock);
    std::vector<long long> changed;
    for (auto& [id, rec] : table.docs) {
        if (!test.matches(rec)) continue;
        for (auto it = fields.begin(); it != fields.end(); ++it) rec[it.key()] = it.value();
        changed.push_back(id);
    }
    write_locked(std::move(table));
    return changed;
}

std::vector<long long> EmulatorStore::remove(const FieldTest& test) {
    const auto guard = hold(*lock_, path_);
    store_file::WriteLock file_lock(path_);
    Table table = read_locked(&file_lock);
    std::vector<long long> removed;
    std::erase_if(table.docs, [&](const auto& d) {
        if (!test.matches(d.second)) return false;
        removed.push_back(d.first);
        return true;
    });
    write_locked(std::move(table));
    return removed;
}

void EmulatorStore::clear_cache() {
    const auto guard = hold(*lock_, path_);
    cache_.clear();
}

namespace {
std::mutex& handles_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::pair<std::shared_ptr<EmulatorStore>, std::shared_ptr<EmulatorStore>>& handles() {
    static auto* h = new std::pair<std::shared_ptr<EmulatorStore>, std::shared_ptr<EmulatorStore>>;
    return *h;
}
std::shared_ptr<EmulatorStore> handle(bool first) {
    std::lock_guard lock(handles_mutex());
    auto& h = first ? handles().first : handles().second;
    if (!h) h = EmulatorStore::open(STORE_FILE);
    return h;
}
}  // namespace

std::shared_ptr<EmulatorStore> EMULATOR_DB() { return handle(true); }
std::shared_ptr<EmulatorStore> emulatordb() { return handle(false); }

void set_process_stores(std::shared_ptr<EmulatorStore> main_handle,
                        std::shared_ptr<EmulatorStore> second_handle) {
    std::lock_guard lock(handles_mutex());
    handles().first = std::move(main_handle);
    handles().second = std::move(second_handle);
}

void rekey_store_serial(const std::string& old_serial, const std::string& new_serial) {
    if (old_serial == new_serial) return;
    EMULATOR_DB()->update(Json{{"name", new_serial}}, where("name", old_serial));
    emulatordb()->clear_cache();
}

}  // namespace core
