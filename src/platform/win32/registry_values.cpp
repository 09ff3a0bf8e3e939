// Registry text values under HKLM or HKCU, in the 64- or 32-bit view.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "platform/win32/win32_platform.h"

namespace platform::win32 {
namespace {

class Win32Registry : public Registry {
public:
    std::optional<std::string> read_string(Hive hive, RegistryView view, const std::string& key,
                                           const std::string& name) override {
        const HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const REGSAM sam = KEY_QUERY_VALUE | (view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(root, widen(key).c_str(), 0, sam, &opened) != ERROR_SUCCESS) return std::nullopt;
        const std::wstring value_name = widen(name);
        DWORD type = 0;
        DWORD bytes = 0;
        std::optional<std::string> result;
        if (::RegQueryValueExW(opened, value_name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // Room for a terminating NUL that the stored value may lack.
            std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 2, L'\0');
            DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
            if (::RegQueryValueExW(opened, value_name.c_str(), nullptr, &type,
                                   reinterpret_cast<LPBYTE>(buffer.data()), &size) == ERROR_SUCCESS)
                result = narrow(std::wstring(buffer.data()));
        }
        ::RegCloseKey(opened);
        return result;
    }
};

}  // namespace

std::shared_ptr<Registry> make_registry() { return std::make_shared<Win32Registry>(); }

}  // namespace platform::win32
