// The process services over kernel32. The thread's error code is cleared
// before each call and saved right after it (platform::last_error).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "platform/system_error.h"
#include "platform/win32/win32_platform.h"

namespace platform::win32 {
namespace {

HANDLE handle_of(ProcessHandle h) { return reinterpret_cast<HANDLE>(h); }
void clear_error() { ::SetLastError(ERROR_SUCCESS); }
void save_error() { set_last_error(::GetLastError()); }

class Win32ProcessSystem : public ProcessSystem {
public:
    ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
        clear_error();
        const HANDLE h = ::OpenProcess(access, inherit ? TRUE : FALSE, pid);
        save_error();
        return reinterpret_cast<ProcessHandle>(h);
    }

    bool QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, int buffer_chars,
                                    std::string* path) override {
        if (buffer_chars <= 0) {
            set_last_error(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        std::vector<wchar_t> buffer(static_cast<size_t>(buffer_chars), L'\0');
        DWORD size = static_cast<DWORD>(buffer_chars);
        clear_error();
        const BOOL ok = ::QueryFullProcessImageNameW(handle_of(process), flags, buffer.data(), &size);
        save_error();
        if (!ok) return false;
        buffer.back() = L'\0';
        if (path) *path = narrow(std::wstring(buffer.data()));
        return true;
    }

    std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) override {
        clear_error();
        const DWORD result = ::WaitForSingleObject(handle_of(process), milliseconds);
        save_error();
        return result;
    }

    bool TerminateProcess(ProcessHandle process, std::uint32_t exit_code) override {
        clear_error();
        const BOOL ok = ::TerminateProcess(handle_of(process), exit_code);
        save_error();
        return ok != FALSE;
    }

    bool CloseHandle(ProcessHandle handle) override {
        clear_error();
        const BOOL ok = ::CloseHandle(handle_of(handle));
        save_error();
        return ok != FALSE;
    }
};

}  // namespace

std::shared_ptr<ProcessSystem> make_process_system() { return std::make_shared<Win32ProcessSystem>(); }

}  // namespace platform::win32
