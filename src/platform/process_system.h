#pragma once
// The process services of the system, one call for each kernel32 function the
// program uses, with the same failure rule as the window services: a call that
// fails answers 0 or false and saves the Windows error code for the calling
// thread (platform::last_error). On Windows these are kernel32's; elsewhere
// they work on the real processes of the machine (see linux_processes.h).
// Standard C++ only: the Win32 build compiles this too.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// 0 stands for "no handle".
using ProcessHandle = std::intptr_t;

inline constexpr std::uint32_t PROCESS_TERMINATE_RIGHT = 0x0001;
inline constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION_RIGHT = 0x1000;
inline constexpr std::uint32_t SYNCHRONIZE_RIGHT = 0x00100000;

inline constexpr std::uint32_t WAIT_OBJECT_0_RESULT = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT_RESULT = 258;
inline constexpr std::uint32_t WAIT_FAILED_RESULT = 0xFFFFFFFF;
inline constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFF;

class ProcessSystem {
public:
    virtual ~ProcessSystem() = default;

    virtual ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) = 0;
    // The full program path of the process (UTF-8), read into a buffer of
    // `buffer_chars` UTF-16 units; false when the system refuses.
    virtual bool QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, int buffer_chars,
                                            std::string* path) = 0;
    // WAIT_OBJECT_0_RESULT once the process has ended, WAIT_TIMEOUT_RESULT after
    // `milliseconds`, WAIT_FAILED_RESULT for a bad handle.
    virtual std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) = 0;
    virtual bool TerminateProcess(ProcessHandle process, std::uint32_t exit_code) = 0;
    virtual bool CloseHandle(ProcessHandle handle) = 0;
};

// The process's process services: kernel32 on Windows, the machine's own elsewhere.
std::shared_ptr<ProcessSystem> process_system();
// Tests put their own in place; no value puts the default back.
void set_process_system(std::shared_ptr<ProcessSystem> system);

}  // namespace platform
