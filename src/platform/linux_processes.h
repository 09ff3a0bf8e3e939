#pragma once
// The process services over the real processes of a Linux machine. A process's
// program path is /proc/PID/exe (which resolves links: a fake program must be a
// copy under the expected name, not a link); ending is SIGKILL; waiting polls,
// on the program clock (core::clock), so a scaled clock shortens it; a zombie
// counts as ended. Handles remember the process's start time, so a pid that is
// reused later does not make an ended process look alive.
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/process_system.h"

namespace platform {

// Whether process `pid` exists and has not ended (a zombie has ended).
bool linux_process_running(std::uint32_t pid);

class LinuxProcessSystem : public ProcessSystem {
public:
    ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override;
    bool QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, int buffer_chars,
                                    std::string* path) override;
    std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) override;
    bool TerminateProcess(ProcessHandle process, std::uint32_t exit_code) override;
    bool CloseHandle(ProcessHandle handle) override;

private:
    struct Entry {
        std::uint32_t pid = 0;
        std::uint64_t start_time = 0;
        std::uint32_t access = 0;
    };
    bool lookup(ProcessHandle handle, Entry* entry);

    std::mutex mutex_;
    std::map<ProcessHandle, Entry> handles_;
    ProcessHandle next_ = 0x100;
};

}  // namespace platform
