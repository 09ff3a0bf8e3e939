// The process environment as UTF-16, the way Windows keeps it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "platform/win32/win32_platform.h"

namespace platform::win32 {

std::optional<std::wstring> environment_variable(const std::wstring& name) {
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(0);
        const DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminating NUL when the buffer was too small
    }
}

void set_environment_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
    // The process's block, which programs started later inherit, and the C
    // runtime's copy, so that _wgetenv agrees.
    ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    _wputenv_s(name.c_str(), value ? value->c_str() : L"");
}

}  // namespace platform::win32
