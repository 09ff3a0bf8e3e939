#include "platform/environment.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include <unistd.h>
#endif

namespace platform {
namespace fs = std::filesystem;

namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<std::string> value_of(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return environment_value(name);
}

bool is_program(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
#ifdef _WIN32
    return true;
#else
    return ::access(p.c_str(), X_OK) == 0;
#endif
}

}  // namespace

#ifdef _WIN32

std::optional<std::string> environment_value(const std::string& name) {
    const auto value = win32::environment_variable(win32::widen(name));
    if (!value) return std::nullopt;
    return win32::narrow(*value);
}

void set_environment_value(const std::string& name, const std::optional<std::string>& value) {
    win32::set_environment_variable(win32::widen(name),
                                    value ? std::optional<std::wstring>(win32::widen(*value)) : std::nullopt);
}

fs::path path_from_utf8(const std::string& text) { return fs::path(win32::widen(text)); }

std::string path_to_utf8(const fs::path& path) { return win32::narrow(path.native()); }

std::vector<fs::path> path_folders() {
    std::vector<fs::path> folders;
    const auto path = win32::environment_variable(L"PATH");
    if (!path) return folders;
    size_t start = 0;
    while (start <= path->size()) {
        size_t end = path->find(L';', start);
        if (end == std::wstring::npos) end = path->size();
        if (end > start) folders.emplace_back(path->substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

#else

std::optional<std::string> environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void set_environment_value(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

fs::path path_from_utf8(const std::string& text) { return fs::path(text); }

std::string path_to_utf8(const fs::path& path) { return path.native(); }

std::vector<fs::path> path_folders() {
    std::vector<fs::path> folders;
    const char* path = std::getenv("PATH");
    if (!path) return folders;
    const std::string text(path);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) folders.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

#endif

std::string expand_environment_references(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '%') {
            const size_t close = text.find('%', i + 1);
            if (close != std::string::npos && close > i + 1) {
                // Not set: the reference stays as written, and scanning goes on after it.
                const auto v = value_of(text.substr(i + 1, close - i - 1));
                out += v ? *v : text.substr(i, close - i + 1);
                i = close + 1;
                continue;
            }
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const size_t close = text.find('}', i + 2);
            if (close != std::string::npos) {
                const auto v = value_of(text.substr(i + 2, close - i - 2));
                out += v ? *v : text.substr(i, close - i + 1);
                i = close + 1;
                continue;
            }
        } else if (c == '$') {
            size_t end = i + 1;
            while (end < text.size() && name_char(text[end])) ++end;
            if (end > i + 1) {
                const auto v = value_of(text.substr(i + 1, end - i - 1));
                out += v ? *v : text.substr(i, end - i);
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::optional<fs::path> find_program(const std::string& name) {
    const fs::path file = path_from_utf8(name);
    std::error_code ec;
    const auto cwd = fs::current_path(ec);
    if (!ec && is_program(cwd / file)) return cwd / file;
    for (const auto& folder : path_folders())
        if (is_program(folder / file)) return folder / file;
    return std::nullopt;
}

}  // namespace platform
