#include "platform/linux_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/system_error.h"

namespace platform {
namespace {

struct StatInfo {
    char state = '?';
    std::uint64_t start_time = 0;
};

// A file of /proc, or no value. Read with read(2): a process that ends between
// open and read makes read fail (ESRCH), which a stream would throw.
std::optional<std::string> read_proc_file(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ::close(fd);
        if (n < 0) return std::nullopt;
        return text;
    }
}

// /proc/PID/stat: "pid (comm) state ... starttime(22nd field) ..."; comm may hold blanks
// and parentheses, so fields are counted after its last ')'.
std::optional<StatInfo> read_stat(std::uint32_t pid) {
    const auto read = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!read) return std::nullopt;
    const std::string& text = *read;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // fields[0] is field 3 (state); starttime is field 22.
    if (fields.size() < 20) return std::nullopt;
    StatInfo info;
    info.state = fields[0].empty() ? '?' : fields[0][0];
    try {
        info.start_time = std::stoull(fields[19]);
    } catch (...) {
        return std::nullopt;
    }
    return info;
}

bool ended(const std::optional<StatInfo>& info) { return !info || info->state == 'Z' || info->state == 'X'; }

std::uint32_t code_for_errno(int e, std::uint32_t otherwise) {
    return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED_CODE : otherwise;
}

}  // namespace

bool linux_process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    return !ended(read_stat(pid));
}

ProcessHandle LinuxProcessSystem::OpenProcess(std::uint32_t access, bool, std::uint32_t pid) {
    set_last_error(ERROR_SUCCESS_CODE);  // as the Win32 services: no code left from an earlier call
    const auto info = read_stat(pid);
    if (pid == 0 || !info) {
        set_last_error(ERROR_INVALID_PARAMETER_CODE);
        return 0;
    }
    // A process this user may not signal stands for one Windows would not open.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM) {
        set_last_error(ERROR_ACCESS_DENIED_CODE);
        return 0;
    }
    std::lock_guard lock(mutex_);
    const ProcessHandle handle = next_;
    next_ += 4;
    handles_[handle] = Entry{pid, info->start_time, access};
    set_last_error(0);
    return handle;
}

bool LinuxProcessSystem::lookup(ProcessHandle handle, Entry* entry) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        set_last_error(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    *entry = it->second;
    return true;
}

bool LinuxProcessSystem::QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t, int buffer_chars,
                                                    std::string* path) {
    set_last_error(ERROR_SUCCESS_CODE);
    Entry e;
    if (!lookup(process, &e)) return false;
    if (!(e.access & PROCESS_QUERY_LIMITED_INFORMATION_RIGHT)) {
        set_last_error(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(e.pid) + "/exe", ec);
    if (ec) {
        set_last_error(code_for_errno(ec.value(), ERROR_GEN_FAILURE_CODE));
        return false;
    }
    const std::string text = target.string();
    if (buffer_chars <= 0 || text.size() >= static_cast<size_t>(buffer_chars)) {
        set_last_error(122);  // ERROR_INSUFFICIENT_BUFFER
        return false;
    }
    *path = text;
    set_last_error(0);
    return true;
}

std::uint32_t LinuxProcessSystem::WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) {
    set_last_error(ERROR_SUCCESS_CODE);
    Entry e;
    if (!lookup(process, &e)) return WAIT_FAILED_RESULT;
    if (!(e.access & SYNCHRONIZE_RIGHT)) {
        set_last_error(ERROR_ACCESS_DENIED_CODE);
        return WAIT_FAILED_RESULT;
    }
    const auto clock = core::clock();
    const double deadline = clock->now() + milliseconds / 1000.0;
    for (;;) {
        const auto info = read_stat(e.pid);
        if (ended(info) || info->start_time != e.start_time) return WAIT_OBJECT_0_RESULT;
        if (milliseconds != INFINITE_WAIT && clock->now() >= deadline) return WAIT_TIMEOUT_RESULT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool LinuxProcessSystem::TerminateProcess(ProcessHandle process, std::uint32_t) {
    set_last_error(ERROR_SUCCESS_CODE);
    Entry e;
    if (!lookup(process, &e)) return false;
    if (!(e.access & PROCESS_TERMINATE_RIGHT)) {
        set_last_error(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    const auto info = read_stat(e.pid);
    if (ended(info) || info->start_time != e.start_time) {
        // Windows refuses to end a process that has already ended.
        set_last_error(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    if (::kill(static_cast<pid_t>(e.pid), SIGKILL) != 0) {
        set_last_error(code_for_errno(errno, ERROR_INVALID_PARAMETER_CODE));
        return false;
    }
    set_last_error(0);
    return true;
}

bool LinuxProcessSystem::CloseHandle(ProcessHandle handle) {
    set_last_error(ERROR_SUCCESS_CODE);
    std::lock_guard lock(mutex_);
    if (handles_.erase(handle) == 0) {
        set_last_error(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    set_last_error(0);
    return true;
}

}  // namespace platform
