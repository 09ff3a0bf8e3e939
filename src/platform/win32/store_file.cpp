// The store's file on Windows: wide paths throughout, a replace that waits
// while another program holds the file, LockFileEx for the lock file. Built
// into the core library of a Windows build (see src/core/CMakeLists.txt).
#include <windows.h>

#include <algorithm>
#include <optional>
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
        // Without its full stop: the store's sentences go on after the reason.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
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

// Access denied comes both from another program that holds the file without
// sharing its deletion and from a file this user may not change: opening it
// for deletion tells the two apart.
bool refused_to_this_user(const fs::path& target) {
    HANDLE h = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

// Whether this user may not give a file a new name beside `file`: a name made
// there and gone at once tells, whatever the folder's security or its drive.
bool folder_refused_to_this_user(const fs::path& file) {
    const fs::path probe = temporary_name(file, GetCurrentProcessId());
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}

bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The Read-only attribute is the user's own "do not change": refused at once,
// with what lifts it (running as administrator does not).
void refuse_if_read_only(const fs::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ReadOnlyFileError(unwritable(p, "the file is marked read-only") +
                                    ". Clear the Read-only attribute in the file's Properties and try again.",
                                static_cast<int>(ERROR_ACCESS_DENIED));
}

int real_replace(const wchar_t* target, const wchar_t* replacement) {
    // ReplaceFileW keeps the target's attributes and security.
    return ReplaceFileW(target, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                        nullptr, nullptr);
}

int real_move(const wchar_t* from, const wchar_t* to) {
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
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

// Opens a file, waiting while another program holds it in a way that excludes
// us. Access denied is waited for only briefly (a file being replaced answers
// it for a moment): a file this user may not open answers within a second.
HANDLE open_shared(const fs::path& path, DWORD access, DWORD disposition, const char* what) {
    const auto deadline = after(shared_file_retry_seconds());
    const auto refused_deadline = after(std::min(1.0, shared_file_retry_seconds()));
    for (;;) {
        HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD code = GetLastError();
        const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        const bool refused = code == ERROR_ACCESS_DENIED;
        if (!(held || refused) || Clock::now() >= (held ? deadline : refused_deadline)) fail(what, path, code);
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

namespace detail {
std::string system_reason(int code) { return windows_message(static_cast<DWORD>(code)); }
}  // namespace detail

bool open_if_present(const fs::path& path) {
    refuse_if_read_only(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    try {
        h = open_shared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, "Cannot open");
    } catch (const OsError& e) {
        if (e.code() == static_cast<int>(ERROR_FILE_NOT_FOUND)) return false;
        throw;
    }
    Handle file(h);
    if (GetFileType(file.get()) != FILE_TYPE_DISK) fail("Cannot open", path, ERROR_INVALID_FUNCTION);
    return true;
}

void create_if_missing(const fs::path& path) {
    refuse_if_read_only(path);
    Handle file(open_shared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "Cannot open"));
    if (GetFileType(file.get()) != FILE_TYPE_DISK) fail("Cannot open", path, ERROR_INVALID_FUNCTION);
}

WriteLock::WriteLock(const fs::path& store) : handle_(0) {
    fs::path lock = final_target(store);
    lock += ".lock";
    HANDLE h = INVALID_HANDLE_VALUE;
    try {
        h = open_shared(lock, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "Cannot open");
    } catch (const OsError& e) {
        throw OsError(unwritable(store, "its lock file " + display(lock) + " cannot be opened: " +
                                            windows_message(static_cast<DWORD>(e.code()))),
                      e.code());
    }
    const auto deadline = after(lock_wait_seconds());
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION || Clock::now() >= deadline) {
            CloseHandle(h);
            if (code == ERROR_LOCK_VIOLATION) throw OsError(lock_kept(store, lock), static_cast<int>(code));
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
    const auto refuse = [&](DWORD code) -> OsError {
        return OsError(unwritable(target, windows_message(code)), static_cast<int>(code));
    };
    refuse_if_read_only(target);
    fs::path temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(target, GetCurrentProcessId());
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A folder this user may not write fails here, at once.
        if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100))
            throw refuse(GetLastError());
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
                throw refuse(code);
            }
            done += wrote;
        }
        if (!FlushFileBuffers(file.get())) {
            const DWORD code = GetLastError();
            DeleteFileW(temp.c_str());
            throw refuse(code);
        }
    }
    // Another program that has the file open (a scanner, an editor) makes the
    // replace fail for a moment; it is tried again for a while.
    const auto deadline = after(shared_file_retry_seconds());
    for (;;) {
        BOOL done = present(target) ? place_calls().replace(target.c_str(), temp.c_str())
                                   : place_calls().move(temp.c_str(), target.c_str());
        DWORD code = done ? 0 : GetLastError();
        if (!done && (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
            // The old file may be out of the way already, the new one not yet in place.
            done = place_calls().move(temp.c_str(), target.c_str());
            if (!done) code = GetLastError();
        }
        if (done) return;
        // Without the target the temporary file holds the only copy: it is
        // never deleted, and the store puts it back when it next reads.
        if (!present(target)) {
            if (held_by_another(code) && Clock::now() < deadline) {
                pause_briefly();
                continue;
            }
            throw OsError(unwritable(target, windows_message(code)) + ". Its new content is kept in " +
                              display(temp) + ", which the program puts in its place the next time it reads " +
                              display(target.filename()) + ".",
                          static_cast<int>(code));
        }
        if (!held_by_another(code) || Clock::now() >= deadline ||
            (code == ERROR_ACCESS_DENIED && refused_to_this_user(target))) {
            DeleteFileW(temp.c_str());
            throw refuse(code);
        }
        pause_briefly();
    }
}

bool put_in_place(const fs::path& temporary, const fs::path& path) {
    const fs::path target = final_target(path);
    // A scanner that looks at the copy keeps it from being renamed for a while.
    const auto deadline = after(shared_file_retry_seconds());
    // Access denied is also what a copy being scanned answers for a moment; a
    // copy or folder this user may not change is told at once. Asked once: the
    // folder's probe is a file of its own that a scanner would look at too.
    std::optional<bool> denied_to_this_user;
    // Without MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile stays.
    while (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
        CopyObstacle obstacle = CopyObstacle::other;
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            obstacle = CopyObstacle::held;
        } else if (code == ERROR_WRITE_PROTECT) {
            obstacle = CopyObstacle::refused;
        } else if (code == ERROR_ACCESS_DENIED) {
            if (!denied_to_this_user)
                denied_to_this_user = refused_to_this_user(temporary) || folder_refused_to_this_user(temporary);
            obstacle = *denied_to_this_user ? CopyObstacle::refused : CopyObstacle::held;
        }
        if (obstacle != CopyObstacle::held || Clock::now() >= deadline)
            throw OsError(copy_refused(path, temporary, "put in its place", static_cast<int>(code), obstacle),
                          static_cast<int>(code));
        pause_briefly();
    }
    return true;
}

namespace detail {

PlaceCalls& place_calls() {
    static PlaceCalls calls{real_replace, real_move};
    return calls;
}

}  // namespace detail

}  // namespace core::store_file
