#include "core/store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/errors.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace core {

struct EmulatorStore::Table {
    Json root = Json::object();                // the whole file's object
    std::vector<std::pair<long long, Json>> docs;  // _default, in file order
};

namespace {

std::shared_ptr<std::mutex> lock_for(const fs::path& path) {
    static auto* guard = new std::mutex;
    static auto* locks = new std::map<std::string, std::shared_ptr<std::mutex>>;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) key = fs::absolute(path).lexically_normal();
    std::lock_guard lock(*guard);
    auto& slot = (*locks)[key.string()];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

std::string os_message(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OsError(os_message("Cannot read", path, errno), errno);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw OsError(os_message("Cannot read", path, errno), errno);
    return ss.str();
}

// Python's int() on an id: blanks around, an optional sign, decimal digits.
std::optional<long long> parse_id(const std::string& text) {
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t.size() > 18) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(t);
}

std::string cache_key(const FieldTest& test) {
    return test.key + '\x1f' + dump_json_text(test.value);
}

void sync_and_close(std::FILE* f, const fs::path& path) {
    if (std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        throw OsError(os_message("Cannot write", path, err), err);
    }
#ifdef _WIN32
    _commit(_fileno(f));
#else
    if (::fsync(fileno(f)) != 0) {
        const int err = errno;
        std::fclose(f);
        throw OsError(os_message("Cannot sync", path, err), err);
    }
#endif
    if (std::fclose(f) != 0) throw OsError(os_message("Cannot write", path, errno), errno);
}

void sync_directory(const fs::path& dir) {
#ifndef _WIN32
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)dir;
#endif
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
    std::lock_guard guard(*lock);
#ifdef _WIN32
    std::FILE* f = _wfopen(path.c_str(), L"ab+");
    if (!f) throw OsError(os_message("Cannot open", path, errno), errno);
    std::fclose(f);
    if (!fs::is_regular_file(path)) throw OsError(os_message("Cannot open", path, EISDIR), EISDIR);
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw OsError(os_message("Cannot open", path, errno), errno);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) throw OsError(os_message("Cannot open", path, EISDIR), EISDIR);
#endif
    return std::shared_ptr<EmulatorStore>(new EmulatorStore(path, std::move(lock)));
}

EmulatorStore::Table EmulatorStore::read_locked() {
    Table table;
    std::error_code ec;
    const auto size = fs::file_size(path_, ec);
    if (ec) throw OsError(os_message("Cannot read", path_, ec.value()), ec.value());
    if (size == 0) return table;
    table.root = parse_json_text(read_all(path_));
    if (!table.root.is_object())
        throw DecodeError("The emulator store " + path_.string() + " does not hold a JSON object.");
    auto it = table.root.find("_default");
    if (it == table.root.end()) return table;
    if (!it->is_object())
        throw DecodeError("The table _default of the emulator store " + path_.string() +
                          " is not a JSON object.");
    for (auto d = it->begin(); d != it->end(); ++d) {
        const auto id = parse_id(d.key());
        if (!id)
            throw DecodeError("The emulator store " + path_.string() + " has a document id that is not a number: \"" +
                              d.key() + "\".");
        table.docs.emplace_back(*id, d.value());
    }
    return table;
}

void EmulatorStore::write_locked(const Table& table) {
    Json root = table.root.is_object() ? table.root : Json::object();
    Json docs = Json::object();
    for (const auto& [id, record] : table.docs) docs[std::to_string(id)] = record;
    root["_default"] = std::move(docs);  // keeps its place when present, else goes last
    const std::string text = dump_json_text(root);

    const fs::path dir = path_.parent_path();
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path_;
    tmp += ".tmp." + std::to_string(
#ifdef _WIN32
                         0
#else
                         ::getpid()
#endif
                         ) + "." + std::to_string(counter++);
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) throw OsError(os_message("Cannot write", tmp, errno), errno);
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        const int err = errno;
        std::fclose(f);
        fs::remove(tmp);
        throw OsError(os_message("Cannot write", tmp, err), err);
    }
    try {
        sync_and_close(f, tmp);
    } catch (...) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        throw;
    }
    std::error_code ec;
    fs::rename(tmp, path_, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        throw OsError(os_message("Cannot replace", path_, ec.value()), ec.value());
    }
    sync_directory(dir);
    cache_.clear();
}

std::vector<Document> EmulatorStore::all() {
    std::lock_guard guard(*lock_);
    std::vector<Document> out;
    for (auto& [id, rec] : read_locked().docs) out.push_back({id, std::move(rec)});
    return out;
}

size_t EmulatorStore::count() {
    std::lock_guard guard(*lock_);
    return read_locked().docs.size();
}

std::vector<Document> EmulatorStore::search(const FieldTest& test) {
    std::lock_guard guard(*lock_);
    const std::string key = cache_key(test);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == key) {
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second;
        }
    }
    std::vector<Document> out;
    for (auto& [id, rec] : read_locked().docs)
        if (test.matches(rec)) out.push_back({id, std::move(rec)});
    cache_.emplace_front(key, out);
    if (cache_.size() > 10) cache_.pop_back();
    return out;
}

long long EmulatorStore::insert(const Json& record) {
    std::lock_guard guard(*lock_);
    Table table = read_locked();
    long long highest = 0;
    for (const auto& d : table.docs) highest = std::max(highest, d.first);
    // Counts on from this handle's last id, but never gives one that stands in the file.
    const long long id = std::max(last_id_ ? *last_id_ + 1 : 1, highest + 1);
    table.docs.emplace_back(id, record);
    write_locked(table);
    last_id_ = id;
    return id;
}

std::vector<long long> EmulatorStore::update(const Json& fields, const FieldTest& test) {
    std::lock_guard guard(*lock_);
    Table table = read_locked();
    std::vector<long long> changed;
    for (auto& [id, rec] : table.docs) {
        if (!test.matches(rec)) continue;
        for (auto it = fields.begin(); it != fields.end(); ++it) rec[it.key()] = it.value();
        changed.push_back(id);
    }
    write_locked(table);
    return changed;
}

std::vector<long long> EmulatorStore::remove(const FieldTest& test) {
    std::lock_guard guard(*lock_);
    Table table = read_locked();
    std::vector<long long> removed;
    std::erase_if(table.docs, [&](const auto& d) {
        if (!test.matches(d.second)) return false;
        removed.push_back(d.first);
        return true;
    });
    write_locked(table);
    return removed;
}

void EmulatorStore::clear_cache() {
    std::lock_guard guard(*lock_);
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
