#include "support/testsupport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/errors.h"
#include "core/program.h"
#include "core/store.h"
#include "core/store_file.h"
#include "core/store_file_detail.h"

namespace testsupport {

std::string captured_stdout() {
    core::flush_console();
    return testing::internal::GetCapturedStdout();
}

std::string captured_stderr() {
    core::flush_console();
    return testing::internal::GetCapturedStderr();
}

HeldStoreLock::HeldStoreLock(const fs::path& store) {
    fd_ = ::open((store.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("Cannot hold the lock of " + store.string());
}

HeldStoreLock::~HeldStoreLock() { ::close(fd_); }

namespace {
// What a scanner holding a copy makes of every read of it.
std::string refused_read(const fs::path& p) {
    throw core::OsError("Cannot read " + p.string() + ": Permission denied", EACCES);
}
}  // namespace

StoreObstacle::StoreObstacle(Kind kind, const fs::path& store, std::function<void()> write)
    : kind_(kind), store_(store), copy_(store.string() + ".tmp.77.0"), before_(read_file(store)) {
    if (!fs::exists(store_) || fs::exists(copy_)) throw std::runtime_error("StoreObstacle needs a store and no copy");
    switch (kind_) {
    case HeldCopy:
        fs::rename(store_, copy_);
        core::store_file::detail::copy_read_call() = refused_read;
        break;
    case LockedWhileMissing:
        lock_ = std::make_unique<HeldStoreLock>(store_);
        fs::remove(store_);
        write_file(copy_, R"({"_default": {"1": )");  // what a killed writer left
        break;
    case ThreadWaitingForLock:
        lock_ = std::make_unique<HeldStoreLock>(store_);
        writer_ = std::thread([write = std::move(write)] {
            try {
                write();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
        break;
    }
}

StoreObstacle::~StoreObstacle() { release(); }

bool StoreObstacle::writer_waiting() const {
    core::store_file::AtOnce at_once;
    try {
        core::EmulatorStore::open(store_);
        return false;
    } catch (const core::StoreBusy&) {
        return true;
    }
}

void StoreObstacle::release() {
    if (std::exchange(released_, true)) return;
    core::store_file::detail::copy_read_call() = core::store_file::read;
    lock_.reset();
    if (writer_.joinable()) writer_.join();
    if (kind_ == LockedWhileMissing) {
        write_file(store_, before_);
        fs::remove(copy_);
    }
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "veradin-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::path(tmpl);
    leftovers::add_dir(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    leftovers::remove_dir(path_);
}

namespace {
// Sets or clears the immutable flag; the error when it cannot.
std::string set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    int flags = 0;
    std::string error;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = std::strerror(errno);
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = std::strerror(errno);
    }
    ::close(fd);
    return error;
}
}  // namespace

Unwritable::Unwritable(const fs::path& path) : path_(path) {
    if (const auto error = set_immutable(path_, true); !error.empty())
        throw std::runtime_error("Cannot make " + path_.string() + " immutable (an ext4 or similar file system "
                                 "is needed): " + error);
}

Unwritable::~Unwritable() { set_immutable(path_, false); }

FullPipe::FullPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Cannot make a pipe");
    read_ = fds[0];
    write_ = fds[1];
    const int flags = ::fcntl(write_, F_GETFL);
    ::fcntl(write_, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'x');
    for (ssize_t n; (n = ::write(write_, filler.data(), filler.size())) > 0;) filling_ += static_cast<size_t>(n);
    while (::write(write_, "x", 1) > 0) ++filling_;
    ::fcntl(write_, F_SETFL, flags);  // full: the next write blocks
}

FullPipe::~FullPipe() {
    ::close(read_);
    ::close(write_);
}

std::string FullPipe::read_until(const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    const auto past_filling = [&] { return got_.size() > filling_ ? got_.substr(filling_) : std::string(); };
    while (past_filling().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{read_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(read_, buf, sizeof buf);
        if (n > 0) got_.append(buf, static_cast<size_t>(n));
    }
    return past_filling();
}

StandardStreamsOn::StandardStreamsOn(int fd) : out_(::dup(STDOUT_FILENO)), err_(::dup(STDERR_FILENO)) {
    core::flush_console();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
}

StandardStreamsOn::~StandardStreamsOn() {
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    ::close(out_);
    ::close(err_);
}

std::optional<int> wait_for_child(int pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

fs::path build_dir() {
    if (const char* d = std::getenv("VERADIN_BUILD_DIR")) return d;
    return VERADIN_BUILD_DIR_DEFAULT;
}

fs::path source_dir() {
    if (const char* d = std::getenv("VERADIN_SOURCE_DIR")) return d;
    return VERADIN_SOURCE_DIR_DEFAULT;
}

fs::path binary(const std::string& name) { return build_dir() / "bin" / name; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void write_script(const fs::path& p, const std::string& body) {
    write_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

Run run(const fs::path& program, const std::vector<std::string>& args, const std::optional<fs::path>& cwd,
        const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
        double timeout_seconds) {
    core::RunOptions options;
    options.timeout = timeout_seconds;
    options.working_directory = cwd;
    options.environment = env;
    const auto start = std::chrono::steady_clock::now();
    const auto result = core::run_program(program, args, options);
    Run r;
    r.exit_code = result.exit_code;
    r.out = result.out;
    r.err = result.err;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

std::string png_claiming(std::string png, std::uint32_t width, std::uint32_t height) {
    if (png.size() < 24) throw std::runtime_error("not a PNG with a header");
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png;
}

int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

double VirtualClock::now() {
    std::lock_guard lock(mutex_);
    return t_;
}

void VirtualClock::sleep(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (seconds > 0) t_ += seconds;
    }
    // Sleeping threads give way, as a real sleep would.
    std::this_thread::yield();
}

}  // namespace testsupport
