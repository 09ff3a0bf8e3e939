// The store's file on POSIX systems: open(2), flock(2), fsync(2), rename(2).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/store_file.h"
#include "core/store_file_detail.h"

namespace fs = std::filesystem;

namespace core::store_file {

using namespace detail;

namespace {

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

}  // namespace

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

namespace detail {
std::string system_reason(int code) { return std::strerror(code); }
}  // namespace detail

bool open_if_present(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return false;
        fail("Cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("Cannot open", path, errno);
    if (!S_ISREG(st.st_mode)) fail("Cannot open", path, EISDIR);
    return true;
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
    if (fd.get() < 0) {
        const int code = errno;
        throw OsError(unwritable(store, "its lock file " + display(lock) + " cannot be opened: " + std::strerror(code)),
                      code);
    }
    const auto deadline = after(lock_wait_seconds());
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EINTR) continue;
        if (code != EWOULDBLOCK) fail("Cannot lock", lock, code);
        if (Clock::now() >= deadline) throw OsError(lock_kept(store, lock), code);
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
        // A folder this user may not write fails here, at once.
        if (raw < 0 && (errno != EEXIST || attempt >= 100)) {
            const int code = errno;
            throw OsError(unwritable(target, std::strerror(code)), code);
        }
    }
    Fd fd(raw);
    // rename(2) replaces the target whole or not at all: on any failure the
    // target still holds the old text, and the temporary goes.
    const auto give_up = [&](int code) {
        ::unlink(temp.c_str());
        throw OsError(unwritable(target, std::strerror(code)), code);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (existed) {
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file to another owner; the file stays the writer's.
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) give_up(errno);
    }
    if (::fsync(fd.get()) != 0) give_up(errno);
    if (::close(fd.release()) != 0) give_up(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) give_up(errno);
    sync_directory(target.parent_path());
}

bool put_in_place(const fs::path& temporary, const fs::path& path) {
    const fs::path target = final_target(path);
    // link(2) fails when the name exists: a file that appeared meanwhile stays.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (code == EEXIST) return false;
        const CopyObstacle obstacle = code == EPERM || code == EACCES || code == EROFS ? CopyObstacle::refused
                                      : code == EBUSY || code == ETXTBSY               ? CopyObstacle::held
                                                                                       : CopyObstacle::other;
        throw OsError(copy_refused(path, temporary, "put in its place", code, obstacle), code);
    }
    ::unlink(temporary.c_str());
    sync_directory(target.parent_path());
    return true;
}

}  // namespace core::store_file
