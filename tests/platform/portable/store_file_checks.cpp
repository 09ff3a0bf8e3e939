// The store's file handling under a folder whose name is not ANSI text: every
// call must take the wide path on Windows. Runs here and, built with mingw-w64,
// under wine, where a replace must also wait for another program's handle.
#include <algorithm>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "check.h"
#include "core/errors.h"
#include "core/store_file.h"
#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;
using namespace core::store_file;

fs::path store_under_non_ascii_folder(const check::TempFolder& temp) {
    const fs::path dir = temp.path() / platform::path_from_utf8("Caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97");
    fs::create_directories(dir);
    return dir / "emulator.json";
}

}  // namespace

CHECK_CASE(StoreFileIsCreatedReplacedAndLockedUnderANonAsciiFolder) {
    check::TempFolder temp;
    const fs::path store = store_under_non_ascii_folder(temp);
    create_if_missing(store);
    CHECK(fs::exists(store));
    CHECK_EQ(read(store), "");
    {
        WriteLock lock(store);
        replace(store, "{\"_default\": {}}");
    }
    CHECK_EQ(read(store), "{\"_default\": {}}");
    CHECK(fs::exists(store.parent_path() / "emulator.json.lock"));
}

CHECK_CASE(StoreFileStaleTemporariesGoAndOtherFilesStay) {
    check::TempFolder temp;
    const fs::path store = store_under_non_ascii_folder(temp);
    create_if_missing(store);
    check::write_file(store.parent_path() / "emulator.json.tmp.77.0", "half");
    check::write_file(store.parent_path() / "emulator.json.tmp.notes", "mine");
    remove_stale_temporaries(store);
    CHECK(!fs::exists(store.parent_path() / "emulator.json.tmp.77.0"));
    CHECK(fs::exists(store.parent_path() / "emulator.json.tmp.notes"));
}

CHECK_CASE(StoreFileLockExcludesAnotherHolder) {
    check::TempFolder temp;
    const fs::path store = store_under_non_ascii_folder(temp);
    create_if_missing(store);
    // Each thread takes the lock through a handle of its own, as two programs would.
    int inside = 0, most = 0;
    auto work = [&] {
        for (int i = 0; i < 20; ++i) {
            WriteLock lock(store);
            most = std::max(most, ++inside);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    CHECK_EQ(most, 1);
}

#ifdef _WIN32
// Editors, scanners and sync clients hold files open without sharing delete;
// the replace waits for them instead of failing with "Permission denied".
CHECK_CASE(StoreFileReplaceWaitsForAnotherProgramsHandle) {
    check::TempFolder temp;
    const fs::path store = store_under_non_ascii_folder(temp);
    create_if_missing(store);
    replace(store, "{\"_default\": {}}");
    HANDLE other = CreateFileW(store.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(other != INVALID_HANDLE_VALUE);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        CloseHandle(other);
    });
    try {
        replace(store, "{\"_default\": {\"1\": {}}}");
    } catch (const core::Error& e) {
        check::fail(__FILE__, __LINE__, e.what());
    }
    release.join();
    CHECK_EQ(read(store), "{\"_default\": {\"1\": {}}}");
}
#endif
