#include "core/store_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/errors.h"

namespace fs = std::filesystem;

namespace core::store_file {

std::string display(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// "<name>.tmp.<process>.<count>": unique among the processes that run, and
// recognisable as a temporary file afterwards.
fs::path temporary_name(const fs::path& target, unsigned long process) {
    static std::atomic<unsigned long> counter{0};
    fs::path name = target;
    name += ".tmp." + std::to_string(process) + "." + std::to_string(counter++);
    return name;
}

bool is_temporary_name(const fs::path::string_type& name, const fs::path::string_type& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || name[i] == '.')) return false;
    return true;
}

#ifdef _WIN32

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

#else

[[noreturn]] void fail(const std::string& what, const fs::path& path, int code) {
    throw OsError(what + " " + display(path) + ": " + std::strerror(code), code);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

}  // namespace

fs::path final_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

#ifdef _WIN32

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

#else

std::string read(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("Cannot read", path, errno);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read", path, errno);
        }
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

void create_if_missing(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("Cannot open", path, errno);
    if (!S_ISREG(st.st_mode)) fail("Cannot open", path, EISDIR);
}

WriteLock::WriteLock(const fs::path& store) : handle_(-1) {
    fs::path lock = final_target(store);
    lock += ".lock";
    Fd fd(::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail("Cannot open the lock file", lock, errno);
    const auto deadline = after(LOCK_WAIT_SECONDS);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) fail("Cannot lock", lock, errno);
        pause_briefly();
    }
    handle_ = fd.release();
}

WriteLock::~WriteLock() { ::close(static_cast<int>(handle_)); }  // closing releases the lock

void replace(const fs::path& path, const std::string& bytes) {
    const fs::path target = final_target(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    fs::path temp;
    int raw = -1;
    for (int attempt = 0; raw < 0; ++attempt) {
        temp = temporary_name(target, static_cast<unsigned long>(::getpid()));
        // Private until it carries the old file's mode; a new file gets the usual one.
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
        if (raw < 0 && (errno != EEXIST || attempt >= 100)) fail("Cannot write", temp, errno);
    }
    Fd fd(raw);
    const auto give_up = [&](const char* what, const fs::path& at, int code) {
        ::unlink(temp.c_str());
        fail(what, at, code);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up("Cannot write", temp, errno);
        }
        done += static_cast<size_t>(n);
    }
    if (existed) {
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file to another owner; the file stays the writer's.
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) give_up("Cannot write", temp, errno);
    }
    if (::fsync(fd.get()) != 0) give_up("Cannot sync", temp, errno);
    if (::close(fd.release()) != 0) give_up("Cannot write", temp, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) give_up("Cannot replace", target, errno);
    sync_directory(target.parent_path());
}

#endif

void remove_stale_temporaries(const fs::path& path) {
    const fs::path target = final_target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path::string_type prefix = target.filename().native() + fs::path(".tmp.").native();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_name(it->path().filename().native(), prefix)) continue;
        std::error_code ignore;
        fs::remove(it->path(), ignore);
    }
}

}  // namespace core::store_file
