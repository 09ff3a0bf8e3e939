// The emulator store as a whole under a folder whose name is not ANSI text,
// here and, built with mingw-w64, under wine: the lock another program keeps,
// the copy a failed write leaves, and on Windows the replace that removes the
// old file but cannot rename the new one, and a read-only file.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "check.h"
#include "core/errors.h"
#include "core/notice.h"
#include "core/store.h"
#include "core/store_file.h"
#include "core/store_file_detail.h"
#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;
using core::EmulatorStore;
using core::Json;
using core::where;

fs::path store_under_non_ascii_folder(const check::TempFolder& temp) {
    const fs::path dir = temp.path() / platform::path_from_utf8("Caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97");
    fs::create_directories(dir);
    return dir / "emulator.json";
}

std::string text(const fs::path& p) { return core::store_file::display(p); }

// The store's path with `suffix` appended, as its lock file and temporary
// copies are named (appended to the path itself: see the MinGW pitfall).
fs::path beside(const fs::path& path, const char* suffix) {
    fs::path named = path;
    named += suffix;
    return named;
}

// The store's notices while the object lives.
struct Notices {
    Notices() {
        core::forget_waiting_notices_for_tests();  // what earlier checks said to nobody
        core::set_notice_sink([this](const std::string& line) { lines.push_back(line); });
    }
    ~Notices() { core::set_notice_sink(nullptr); }
    std::vector<std::string> lines;
};

const char* kTwo = R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}}})";

// The store's lock held by a holder of its own, as another program holds it
// (the lock excludes other threads too), until release().
class LockHolder {
public:
    explicit LockHolder(const fs::path& store)
        : thread_([this, store] {
              std::optional<core::store_file::WriteLock> lock;
              try {
                  lock.emplace(store);
              } catch (const core::Error&) {
              }
              std::unique_lock l(m_);
              held_ = true;
              cv_.notify_all();
              cv_.wait(l, [this] { return released_; });
          }) {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return held_; });
    }
    ~LockHolder() { release(); }
    void release() {
        {
            std::lock_guard l(m_);
            released_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, released_ = false;
    std::thread thread_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef _WIN32
// "(as expected)", or what is wrong with a sentence that should hold the
// system's reason (its wording differs between Windows and wine) between
// `head` and `tail`, with one full stop after it.
std::string around_the_reason(const std::string& error, const std::string& head, const std::string& tail) {
    const bool framed = error.size() > head.size() + tail.size() && error.compare(0, head.size(), head) == 0 &&
                        error.compare(error.size() - tail.size(), tail.size(), tail) == 0;
    if (!framed) return "not framed as expected: " + error;
    if (error.find("..") != std::string::npos) return "two full stops: " + error;
    return "(as expected)";
}
#endif

// A folder in which nobody may add or rename files, not even an
// administrator or root (immutable), as a user meets a folder whose rights or
// drive refuse them, for the object's life. ok() tells whether it could be made.
class FolderThatRefusesNewNames {
public:
    explicit FolderThatRefusesNewNames(const fs::path& folder) : folder_(folder) { ok_ = set(true); }
    ~FolderThatRefusesNewNames() {
        if (ok_) set(false);
    }
    FolderThatRefusesNewNames(const FolderThatRefusesNewNames&) = delete;
    FolderThatRefusesNewNames& operator=(const FolderThatRefusesNewNames&) = delete;
    bool ok() const { return ok_; }

private:
#ifdef _WIN32
    // Under wine, the Linux tool on the folder behind the Windows path (wine
    // runs Linux programs too); Windows itself would need a security
    // descriptor, which wine does not enforce.
    bool set(bool on) {
        using UnixName = char*(CDECL*)(LPCWSTR);
        const auto unix_name = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (!unix_name) return false;
        char* name = unix_name(folder_.c_str());
        if (!name) return false;
        std::wstring unix_path(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0)), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, name, -1, unix_path.data(), static_cast<int>(unix_path.size()));
        unix_path.pop_back();  // the terminating NUL
        HeapFree(GetProcessHeap(), 0, name);
        std::wstring command = L"Z:\\usr\\bin\\chattr ";
        command += on ? L"+i \"" : L"-i \"";
        command += unix_path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(L"Z:\\usr\\bin\\chattr", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Wine does not wait for a Linux program: wait for its effect.
        const fs::path probe = folder_ / "probe";
        for (int i = 0; i < 500; ++i) {
            HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            const bool refused = h == INVALID_HANDLE_VALUE;
            if (!refused) CloseHandle(h);
            if (refused == on) return true;
            Sleep(10);
        }
        return false;
    }
#else
    bool set(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
#endif
    fs::path folder_;
    bool ok_ = false;
};

}  // namespace

CHECK_CASE(StoreWritesAndReadsUnderANonAsciiFolder) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    auto db = EmulatorStore::open(path);
    CHECK_EQ(db->insert(Json{{"name", "a"}, {"displayname", "Caf\xC3\xA9"}}), 1LL);
    CHECK(db->insert_unless(where("name", "b"), Json{{"name", "b"}}) == 2LL);
    CHECK(!db->insert_unless(where("name", "a"), Json{{"name", "a"}}));
    db->update(Json{{"wait", 5}}, where("name", "b"));
    CHECK_EQ(check::read_file(path),
             R"({"_default": {"1": {"name": "a", "displayname": "Caf\u00e9"}, "2": {"name": "b", "wait": 5}}})");
    CHECK_EQ(db->remove(where("name", "a")).size(), 1u);
    CHECK_EQ(EmulatorStore::open(path)->count(), 1u);
}

// Another program that keeps the lock gets a sentence naming the lock file,
// and the file stays as it was. While it holds the lock the name can be
// missing for a moment (Windows replacing the file): open then waits for the
// lock too, and puts no empty store in its place.
CHECK_CASE(StoreLockThatAnotherHolderKeepsIsNamed) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    check::write_file(path, kTwo);
    auto db = EmulatorStore::open(path);
    core::store_file::ShortWaitsForTests waits(core::store_file::SHARED_FILE_RETRY_SECONDS, 0.3);
    LockHolder other(path);
    const fs::path lock = beside(path, ".lock");
    CHECK_EQ(check::error_of([&] { db->insert(Json{{"name", "c"}}); }),
             "Another program is using " + text(path) + ": it has held the lock " + text(lock) +
                 " for more than 300 ms. Close that program and try again.");
    const fs::path aside = beside(path, ".aside");
    fs::rename(path, aside);
    CHECK_EQ(check::error_of([&] { EmulatorStore::open(path); }),
             "Another program is using " + text(path) + ": it has held the lock " + text(lock) +
                 " for more than 300 ms. Close that program and try again.");
    CHECK(!fs::exists(path));
    fs::rename(aside, path);
    other.release();
    CHECK_EQ(check::read_file(path), kTwo);
}

// A window's list refresh reads at once or not at all, with the waits in force:
// it waits neither for the lock that another program holds, nor for a thread of
// its own program that waits for that lock inside a write, nor (Windows) for a
// handle on emulator.json that shares nothing. Each answers at once.
CHECK_CASE(StoreReadAtOnceWaitsForNoOtherProgram) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    const fs::path lock = beside(path, ".lock"), copy = beside(path, ".tmp.5.0");
    check::write_file(path, kTwo);
    auto db = EmulatorStore::open(path);

    // emulator.json missing beside a copy that is no whole store: putting it
    // back needs the lock, which another program holds.
    {
        LockHolder other(path);
        fs::remove(path);
        check::write_file(copy, R"({"_default": {"1": )");
        const auto start = std::chrono::steady_clock::now();
        core::store_file::AtOnce at_once;
        const std::string read = check::error_of([&] { db->all(); });
        const std::string opened = check::error_of([&] { EmulatorStore::open(path); });
        CHECK(seconds_since(start) < 2.0);
        CHECK_EQ(read, "Another program is using " + text(path) + ": it holds the lock " + text(lock) +
                           ". Close that program and try again.");
        CHECK_EQ(opened, read);
        CHECK(!fs::exists(path));
    }
    CHECK(!core::store_file::at_once());
    fs::remove(copy);
    check::write_file(path, kTwo);

    // A thread of this program inserts and waits for the lock another program
    // holds: it keeps the store meanwhile, and a read at once says so at once.
    {
        LockHolder other(path);
        std::string inserted;
        std::thread writer([&] { inserted = check::error_of([&] { db->insert(Json{{"name", "c"}}); }); });
        bool busy = false;
        for (int i = 0; i < 1000 && !busy; ++i) {
            core::store_file::AtOnce at_once;
            try {
                db->all();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } catch (const core::StoreBusy&) {
                busy = true;
            }
        }
        CHECK(busy);
        const auto start = std::chrono::steady_clock::now();
        {
            core::store_file::AtOnce at_once;
            CHECK_EQ(check::error_of([&] { db->all(); }),
                     "The emulator store " + text(path) + " is in use by another task of this program.");
            CHECK_EQ(check::error_of([&] { EmulatorStore::open(path); }),
                     "The emulator store " + text(path) + " is in use by another task of this program.");
        }
        CHECK(seconds_since(start) < 2.0);
        other.release();
        writer.join();
        CHECK_EQ(inserted, "(no error)");
    }
    CHECK_EQ(db->count(), 3u);

#ifdef _WIN32
    // Another program has emulator.json open and shares nothing.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(other != INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    {
        core::store_file::AtOnce at_once;
        error = check::error_of([&] { db->all(); });
    }
    CHECK(seconds_since(start) < 2.0);
    const std::string head = "Cannot read " + text(path) + ": ";
    CHECK_EQ(error.substr(0, head.size()), head);
    CloseHandle(other);
    CHECK_EQ(db->count(), 3u);
#endif
}

// A write that could not take the file's name left the only copy of the store
// in its temporary file: the next open puts the newest whole copy back and
// says so, and a later write removes the rest.
CHECK_CASE(StorePutsBackTheCopyOfAWriteWhenEmulatorJsonIsMissing) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    const fs::path whole = beside(path, ".tmp.77.0"), cut = beside(path, ".tmp.78.0");
    check::write_file(whole, kTwo);
    check::write_file(cut, R"({"_default": {"1": )");
    fs::last_write_time(cut, fs::last_write_time(whole) + std::chrono::seconds(5));
    Notices notices;
    auto db = EmulatorStore::open(path);
    CHECK_EQ(check::read_file(path), kTwo);
    CHECK(!fs::exists(whole));
    CHECK_EQ(notices.lines.size(), 1u);
    if (!notices.lines.empty())
        CHECK_EQ(notices.lines[0], text(path) + " was missing; the copy that its last write left in " + text(whole) +
                                       " was put in its place.");
    // Missing again while the program runs: the next operation puts it back.
    check::write_file(whole, kTwo);
    fs::remove(path);
    CHECK_EQ(db->count(), 2u);
    db->insert(Json{{"name", "c"}});
    CHECK(!fs::exists(cut));
    CHECK_EQ(EmulatorStore::open(path)->count(), 3u);
}

// A folder that refuses this user new names is no program holding the copy:
// the put-back says at once what to check, and changes nothing.
CHECK_CASE(StoreCopyThatAFolderRefusesToRenameIsToldAtOnce) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    const fs::path copy = beside(path, ".tmp.77.0"), lock = beside(path, ".lock");
    check::write_file(copy, kTwo);
    check::write_file(lock, "");
    std::string error;
    double took = 0;
    {
        FolderThatRefusesNewNames folder(path.parent_path());
        CHECK(folder.ok());
        if (!folder.ok()) return;
        const auto start = std::chrono::steady_clock::now();
        error = check::error_of([&] { EmulatorStore::open(path); });
        took = seconds_since(start);
    }
    const std::string head = text(path) + " is missing, and the copy that its last write left in " + text(copy) +
                             " cannot be put in its place: ";
    const std::string tail = ". Nothing was changed. This user may not rename files in " + text(path.parent_path()) +
                             ": check that this user may change that folder and the files in it, and that its drive "
                             "is not read-only, then try again: the copy then takes its place.";
#ifdef _WIN32
    CHECK_EQ(around_the_reason(error, head, tail), "(as expected)");
#else
    CHECK_EQ(error, head + std::strerror(EPERM) + tail);
#endif
    CHECK(took < core::store_file::SHARED_FILE_RETRY_SECONDS / 4);
    CHECK(!fs::exists(path));
    CHECK_EQ(check::read_file(copy), kTwo);
    Notices notices;
    CHECK_EQ(EmulatorStore::open(path)->count(), 2u);  // the folder lets it now
    CHECK_EQ(notices.lines.size(), 1u);
}

namespace {
// Another program that does not take the store's lock (a sync client bringing
// back its own emulator.json) while the copy is being read.
fs::path appearing_store;
std::string read_while_a_file_appears(const fs::path& p) {
    std::string text = core::store_file::read(p);
    check::write_file(appearing_store, R"({"_default": {"5": {"name": "theirs"}}})");
    return text;
}
}  // namespace

// A file that takes the name while the copy is read stays and is read; the
// copy stays too, and the notice tells of no put-back.
CHECK_CASE(StoreLeavesAFileThatTakesTheNameWhileTheCopyIsRead) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    const fs::path copy = beside(path, ".tmp.77.0");
    check::write_file(copy, kTwo);
    Notices notices;
    appearing_store = path;
    core::store_file::detail::copy_read_call() = read_while_a_file_appears;
    size_t count = 0;
    const std::string error = check::error_of([&] { count = EmulatorStore::open(path)->count(); });
    core::store_file::detail::copy_read_call() = core::store_file::read;
    CHECK_EQ(error, "(no error)");
    CHECK_EQ(count, 1u);
    CHECK_EQ(check::read_file(path), R"({"_default": {"5": {"name": "theirs"}}})");
    CHECK_EQ(check::read_file(copy), kTwo);
    CHECK_EQ(notices.lines.size(), 1u);
    if (!notices.lines.empty())
        CHECK_EQ(notices.lines[0], text(path) + " was missing; before the copy that its last write left in " +
                                       text(copy) +
                                       " could take its place, another program put a new file there. The new file "
                                       "is used; the copy was left as it is.");
}

#ifdef _WIN32
namespace {
// What Windows answers now and then: ReplaceFileW has removed the old file but
// cannot give the new one its name, and the new file stays held for a while
// (a scanner looking at it).
int replace_removes_and_fails(const wchar_t* target, const wchar_t*) {
    DeleteFileW(target);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return 0;
}
int move_held(const wchar_t*, const wchar_t*) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
}
}  // namespace

CHECK_CASE(StoreKeepsTheOnlyCopyWhenWindowsRemovesTheFileAndCannotRenameTheNewOne) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    check::write_file(path, kTwo);
    auto db = EmulatorStore::open(path);
    auto& calls = core::store_file::detail::place_calls();
    const auto real = calls;
    std::string error;
    {
        core::store_file::ShortWaitsForTests waits(0.3, core::store_file::LOCK_WAIT_SECONDS);
        calls.replace = replace_removes_and_fails;
        calls.move = move_held;
        error = check::error_of([&] { db->insert(Json{{"name", "c"}}); });
        calls = real;
    }
    const auto copies = core::store_file::temporaries(path);
    CHECK(!fs::exists(path));
    CHECK_EQ(copies.size(), 1u);
    if (copies.size() != 1u) return;
    const std::string added = R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}, "3": {"name": "c"}}})";
    CHECK_EQ(check::read_file(copies[0]), added);
    // The system's reason (its wording differs between Windows and wine), then where the data is.
    const std::string head = text(path) + " cannot be written: ";
    const std::string tail = ". Its new content is kept in " + text(copies[0]) +
                             ", which the program puts in its place the next time it reads emulator.json.";
    CHECK_EQ(around_the_reason(error, head, tail), "(as expected)");
    // The next start neither makes an empty store nor removes the copy as stale.
    Notices notices;
    auto again = EmulatorStore::open(path);
    CHECK_EQ(check::read_file(path), added);
    CHECK_EQ(notices.lines.size(), 1u);
    again->insert(Json{{"name", "d"}});
    CHECK_EQ(again->count(), 4u);
    CHECK(core::store_file::temporaries(path).empty());
}

// The Read-only attribute is no other program holding the file: refused at
// once, not after the wait for one.
CHECK_CASE(StoreMarkedReadOnlyAnswersAtOnce) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    check::write_file(path, kTwo);
    auto db = EmulatorStore::open(path);
    CHECK(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto start = std::chrono::steady_clock::now();
    // Running as administrator would not help: the sentence says what does.
    CHECK_EQ(check::error_of([&] { db->update(Json{{"wait", 1}}, where("name", "a")); }),
             text(path) + " cannot be written: the file is marked read-only. Clear the Read-only attribute in the "
                          "file's Properties and try again.");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    CHECK(took.count() < core::store_file::SHARED_FILE_RETRY_SECONDS / 4);
    CHECK_EQ(db->count(), 2u);  // it still reads
    CHECK(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    CHECK_EQ(check::read_file(path), kTwo);
    CHECK(core::store_file::temporaries(path).empty());
}

// The only copy of the store, left by a write that could not take the name,
// held by another program (a scanner, a sync client) that shares no access:
// held for a moment, it is waited for and put back; held past the wait, open
// fails naming it and the system's reason, makes no empty store and leaves the
// copy, and the next open puts it back.
// A scanner that lets the only copy be read but not renamed (it shares reading
// and writing, not deletion): after the wait the sentence says that
// emulator.json is missing, that nothing changed and what to do; no empty store
// takes the name, and once the scanner lets go the copy is put back.
CHECK_CASE(StoreNamesTheOnlyCopyThatAnotherProgramKeepsFromTakingItsName) {
    check::TempFolder temp;
    const fs::path path = store_under_non_ascii_folder(temp);
    const fs::path copy = beside(path, ".tmp.77.0");
    check::write_file(copy, kTwo);
    HANDLE other = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(other != INVALID_HANDLE_VALUE);
    std::string error;
    {
        core::store_file::ShortWaitsForTests waits(0.3, core::store_file::LOCK_WAIT_SECONDS);
        error = check::error_of([&] { EmulatorStore::open(path); });
    }
    const std::string head = text(path) + " is missing, and the copy that its last write left in " + text(copy) +
                             " cannot be put in its place: ";
    const std::string tail = ". Nothing was changed. Close the program that holds that copy (a virus scanner or a "
                             "sync client) and try again: the copy then takes its place.";
    CHECK_EQ(around_the_reason(error, head, tail), "(as expected)");
    CHECK(!fs::exists(path));
    CloseHandle(other);
    CHECK_EQ(check::read_file(copy), kTwo);
    Notices notices;
    CHECK_EQ(EmulatorStore::open(path)->count(), 2u);
    CHECK_EQ(notices.lines.size(), 1u);
    CHECK(!fs::exists(copy));
}

CHECK_CASE(StoreWaitsForTheOnlyCopyWhileAnotherProgramHoldsIt) {
    for (const bool past_the_wait : {false, true}) {
        check::TempFolder temp;
        const fs::path path = store_under_non_ascii_folder(temp);
        const fs::path copy = beside(path, ".tmp.77.0");
        check::write_file(copy, kTwo);
        HANDLE other =
            CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(other != INVALID_HANDLE_VALUE);
        Notices notices;
        if (past_the_wait) {
            core::store_file::ShortWaitsForTests waits(0.3, core::store_file::LOCK_WAIT_SECONDS);
            const std::string error = check::error_of([&] { EmulatorStore::open(path); });
            const std::string head = text(path) + " is missing, and the copy that its last write left in " +
                                     text(copy) + " cannot be read: ";
            const std::string tail = ". Nothing was changed. Close the program that holds that copy (a virus "
                                     "scanner or a sync client) and try again: the copy then takes its place.";
            CHECK_EQ(around_the_reason(error, head, tail), "(as expected)");
            CHECK(!fs::exists(path));
            CloseHandle(other);
            CHECK_EQ(check::read_file(copy), kTwo);
        } else {
            std::thread release([other] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                CloseHandle(other);
            });
            const std::string error = check::error_of([&] { EmulatorStore::open(path); });
            release.join();
            CHECK_EQ(error, "(no error)");
        }
        auto db = EmulatorStore::open(path);
        CHECK_EQ(notices.lines.size(), 1u);
        db->insert(Json{{"name", "c"}});
        CHECK_EQ(check::read_file(path),
                 R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}, "3": {"name": "c"}}})");
        CHECK(core::store_file::temporaries(path).empty());
    }
}
#endif
