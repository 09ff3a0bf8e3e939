// Checks the Windows side of the store's file handling: built with mingw-w64
// together with src/core/store_file.cpp and run under wine. Standard C++ and
// Win32 only; exits 1 with a line for each failed check.
//
//   x86_64-w64-mingw32-g++-posix -std=c++20 -Isrc -static
//       tests/core/store_file_wine_check.cpp src/core/store_file.cpp -o store_file_check.exe
//   wine store_file_check.exe FOLDER
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/errors.h"
#include "core/store_file.h"

namespace fs = std::filesystem;
using namespace core::store_file;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // A folder whose name is not ANSI text: every call must take the wide path.
    const fs::path dir = fs::path(argv[1]) / fs::path(u8"Caf\u00e9 \u6f22\u5b57");
    fs::create_directories(dir);
    const fs::path store = dir / "emulator.json";
    fs::remove(store);

    try {
        create_if_missing(store);
        check(fs::exists(store) && read(store).empty(), "the store is created empty");
        {
            WriteLock lock(store);
            replace(store, "{\"_default\": {}}");
        }
        check(read(store) == "{\"_default\": {}}", "a replace under a wide path");
        check(fs::exists(dir / "emulator.json.lock"), "the lock file stands beside the store");

        // Another program holds the file open without sharing delete (as many
        // editors and scanners do) and lets go a moment later: the replace waits.
        HANDLE other = CreateFileW(store.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        check(other != INVALID_HANDLE_VALUE, "another handle opens the store");
        std::jthread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            CloseHandle(other);
        });
        replace(store, "{\"_default\": {\"1\": {}}}");
        check(read(store) == "{\"_default\": {\"1\": {}}}", "a replace while another program held the file");

        // Temporary files of a killed writer go; other files stay.
        for (const char* name : {"emulator.json.tmp.77.0", "emulator.json.tmp.notes"}) {
            HANDLE h = CreateFileW((dir / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
        remove_stale_temporaries(store);
        check(!fs::exists(dir / "emulator.json.tmp.77.0"), "a stale temporary file is removed");
        check(fs::exists(dir / "emulator.json.tmp.notes"), "another file stays");

        // Two threads each take the lock through a handle of their own: they exclude each other.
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
        check(most == 1, "the lock excludes another holder");
    } catch (const core::Error& e) {
        std::printf("FAILED: %s\n", e.what());
        ++failures;
    }
    std::printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
