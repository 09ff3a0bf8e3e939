// The scenario against the Win32 services, run under wine (or Windows):
//
//   win32_scenario.exe
//
// prints its rows as "call<TAB>value" lines, after two lines that name the
// machine's screen and work area ("#screen", "#work area"), for the Linux side
// to compare. The player programs are copies of scenario_player.exe, beside
// this program; they end with it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/win32/win32_platform.h"
#include "scenario/desktop_scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    for (const wchar_t c : arg) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

class Win32Backend : public scenario::Backend {
public:
    Win32Backend()
        : dir_(fs::temp_directory_path() / ("veradin-scenario-" + std::to_string(::GetCurrentProcessId()))) {
        fs::create_directories(dir_);
    }
    ~Win32Backend() override {
        end_players();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::uint32_t start_player(const std::string& folder, const std::string& program,
                               const std::vector<std::string>& args) override {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const fs::path copy = dir_ / path_from_utf8(folder) / path_from_utf8(program);
        fs::create_directories(copy.parent_path());
        fs::copy_file(fs::path(self).parent_path() / L"scenario_player.exe", copy,
                      fs::copy_options::overwrite_existing);
        std::wstring command = quoted(copy.native());
        for (const auto& a : args) command += L" " + quoted(win32::widen(a));
        command += L" --owner " + std::to_wstring(::GetCurrentProcessId());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              copy.parent_path().c_str(), &startup, &info))
            return 0;
        // No handle is kept: once a player has ended, its pid names nothing.
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        players_.push_back(info.dwProcessId);
        return info.dwProcessId;
    }

    void set_registry_value(Hive hive, RegistryView view, const std::string& key, const std::string& name,
                            const std::string& value) override {
        const HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const REGSAM sam = KEY_SET_VALUE | (view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
        HKEY opened = nullptr;
        if (::RegCreateKeyExW(root, win32::widen(key).c_str(), 0, nullptr, 0, sam, nullptr, &opened, nullptr) !=
            ERROR_SUCCESS)
            return;
        const std::wstring text = win32::widen(value);
        ::RegSetValueExW(opened, win32::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(opened);
    }

    Rect screen() override { return Rect{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

    Rect work_area() override {
        RECT r{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return Rect{r.left, r.top, r.right, r.bottom};
    }

    void end_players() override {
        for (const DWORD pid : players_)
            if (const HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                ::TerminateProcess(h, 1);
                ::CloseHandle(h);
            }
        players_.clear();
    }

private:
    fs::path dir_;
    std::vector<DWORD> players_;
};

std::string rect_text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

}  // namespace

int main() {
    std::vector<scenario::Row> rows;
    std::string machine;
    {
        Win32Backend backend;
        machine = "#screen\t" + rect_text(backend.screen()) + "\n#work area\t" + rect_text(backend.work_area()) + "\n";
        rows = scenario::run_scenario(backend);
    }
    const std::string text = machine + scenario::rows_text(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
