// The store's file on Windows: wide paths throughout, a replace that waits
// while another program holds the file, LockFileEx for the lock file. Built
// into the core library of a Windows build (see src/core/CMakeLists.txt).
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/errors.h"
#include "core/store_file.h"
#include "core/store_file_detail.h"

namespace fs = std::filesystem;

namespace core::store_file {

using namespace detail;

namespace {

std::string windows_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n && text) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    }
    if (text) LocalFree(text);
    return out.empty() ? "Windows error " + std::to_string(code) : out;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD code) {
    throw OsError(what + " " + display(path) + ": " + windows_message(code), static_cast<int>(code));
}

// Another program has the file open in a way that excludes us for now.
bool held_by_another(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Opens a file, waiting while another program holds it in a way that excludes us.
HANDLE open_shared(const fs::path& path, DWORD access, DWORD disposition, const char* what) {
    const auto deadline = after(SHARED_FILE_RETRY_SECONDS);
    for (;;) {
        HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD code = GetLastError();
        if (!held_by_another(code) || Clock::now() >= deadline) fail(what, path, code);
        pause_briefly();
    }
}

}  // namespace

std::string read(const fs::path& path) {
    Handle file(open_shared(path, GENERIC_READ, OPEN_EXISTING, "Cannot read"));
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) fail("Cannot read", path, GetLastError());
        if (got == 0) return out;
        out.append(buf, got);
    }
}

void create_if_missing(const fs::path& path) {
    Handle file(open_shared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "Cannot open"));
    if (GetFileType(file.get()) != FILE_TYPE_DISK) fail("Cannot open", path, ERROR_INVALID_FUNCTION);
}

WriteLock::WriteLock(const fs::path& store) : handle_(0) {
    fs::path lock = final_target(store);
    lock += ".lock";
    HANDLE h = open_shared(lock, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "Cannot open the lock file");
    const auto deadline = after(LOCK_WAIT_SECONDS);
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION || Clock::now() >= deadline) {
            CloseHandle(h);
            fail("Cannot lock", lock, code);
        }
        pause_briefly();
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

WriteLock::~WriteLock() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
}

void replace(const fs::path& path, const std::string& bytes) {
    const fs::path target = final_target(path);
    fs::path temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(target, GetCurrentProcessId());
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100))
            fail("Cannot write", temp, GetLastError());
    }
    {
        Handle file(h);
        size_t done = 0;
        while (done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD wrote = 0;
            if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) {
                const DWORD code = GetLastError();
                DeleteFileW(temp.c_str());
                fail("Cannot write", temp, code);
            }
            done += wrote;
        }
        if (!FlushFileBuffers(file.get())) {
            const DWORD code = GetLastError();
            DeleteFileW(temp.c_str());
            fail("Cannot write", temp, code);
        }
    }
    // ReplaceFileW keeps the target's attributes and security; another program
    // that has the file open (a scanner, an editor) makes it fail for a moment.
    const auto deadline = after(SHARED_FILE_RETRY_SECONDS);
    for (;;) {
        const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        BOOL done = exists ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                          nullptr)
                           : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        DWORD code = done ? 0 : GetLastError();
        if (!done && (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
            // The old file is out of the way but the new one is not in place yet.
            done = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            code = done ? 0 : GetLastError();
        }
        if (done) return;
        if (!held_by_another(code) || Clock::now() >= deadline) {
            DeleteFileW(temp.c_str());
            fail("Cannot replace", target, code);
        }
        pause_briefly();
    }
}

}  // namespace core::store_file
