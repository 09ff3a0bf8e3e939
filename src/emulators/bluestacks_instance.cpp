#include "emulators/bluestacks_instance.h"

#include <algorithm>

#include "core/errors.h"
#include "device/bluestacks_ports.h"
#include "emulators/bluestacks_settings.h"
#include "platform/process_system.h"
#include "platform/system_error.h"

namespace emulators {

namespace {

constexpr int PATH_BUFFER_CHARS = 32768;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_at(const std::string& data, std::size_t p, const std::string& text) {
    return data.compare(p, text.size(), text) == 0;
}

// Digits as a number; -1 when there are too many for any port.
long long port_number(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (digits.size() - first > 9) return -1;
    return std::stoll(digits.substr(first));
}

// The port line that starts at `p`, if there is one.
std::optional<PortLine> port_line_at(const std::string& data, std::size_t p,
                                     const std::optional<std::string>& instance) {
    while (p < data.size() && (is_blank(data[p]) || data[p] == '\r')) ++p;
    static const std::string prefix = "bst.instance.";
    if (!starts_with_at(data, p, prefix)) return std::nullopt;
    p += prefix.size();
    PortLine line;
    if (instance) {
        if (instance->empty() || !starts_with_at(data, p, *instance)) return std::nullopt;
        line.instance = *instance;
        p += instance->size();
    } else {
        const std::size_t begin = p;
        while (p < data.size() && is_name_char(data[p])) ++p;
        if (p == begin) return std::nullopt;
        line.instance = data.substr(begin, p - begin);
    }
    if (p >= data.size() || data[p] != '.') return std::nullopt;
    ++p;
    if (starts_with_at(data, p, "status.adb_port")) {
        line.status = true;
        p += 15;
    } else if (starts_with_at(data, p, "adb_port")) {
        p += 8;
    } else {
        return std::nullopt;
    }
    while (p < data.size() && is_blank(data[p])) ++p;
    if (p >= data.size() || data[p] != '=') return std::nullopt;
    ++p;
    while (p < data.size() && is_blank(data[p])) ++p;
    if (p < data.size() && data[p] == '"') ++p;
    const std::size_t digits = p;
    while (p < data.size() && is_digit(data[p])) ++p;
    if (p == digits) return std::nullopt;
    line.port = port_number(data.substr(digits, p - digits));
    if (p < data.size() && data[p] == '"') ++p;
    while (p < data.size() && (is_blank(data[p]) || data[p] == '\r')) ++p;
    if (p < data.size() && data[p] != '\n') return std::nullopt;
    return line;
}

}  // namespace

std::string windows_process_executable(std::uint32_t pid) {
    auto processes = platform::process_system();
    const std::string id = std::to_string(pid);
    const auto handle =
        processes->OpenProcess(platform::PROCESS_QUERY_LIMITED_INFORMATION_RIGHT, false, pid);
    const auto open_error = platform::last_error();
    if (!handle) {
        std::string text = "Cannot inspect emulator process PID " + id + ": Windows error " +
                           std::to_string(open_error) + ".";
        if (open_error == platform::ERROR_ACCESS_DENIED_CODE)
            text += " Run the bot at the same Windows privilege level as BlueStacks.";
        throw core::RuntimeError(text);
    }
    struct Closer {
        platform::ProcessSystem& system;
        platform::ProcessHandle handle;
        ~Closer() { system.CloseHandle(handle); }
    } closer{*processes, handle};
    std::string path;
    const bool ok = processes->QueryFullProcessImageNameW(handle, 0, PATH_BUFFER_CHARS, &path);
    const auto query_error = platform::last_error();
    if (!ok)
        throw core::RuntimeError("Cannot read executable path for PID " + id + ": Windows error " +
                                 std::to_string(query_error));
    if (const auto nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
    if (path.empty()) throw core::RuntimeError("Windows returned an empty executable path for PID " + id);
    return path;
}

std::vector<PortLine> bluestacks_port_lines(const std::string& data, const std::optional<std::string>& instance) {
    std::vector<PortLine> lines;
    for (std::size_t start = 0; start <= data.size();) {
        if (auto line = port_line_at(data, start, instance)) lines.push_back(std::move(*line));
        const std::size_t nl = data.find('\n', start);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::vector<std::pair<std::string, InstancePorts>> bluestacks_port_map(const std::string& data) {
    std::vector<std::pair<std::string, InstancePorts>> map;
    for (const auto& line : bluestacks_port_lines(data)) {
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == line.instance; });
        if (it == map.end()) it = map.insert(map.end(), {line.instance, {}});
        (line.status ? it->second.status_adb_port : it->second.adb_port) = line.port;
    }
    return map;
}

std::vector<std::string> bluestacks_instances_for_port(const std::string& data, int port) {
    const auto map = bluestacks_port_map(data);
    std::vector<std::string> running;
    for (const auto& [name, ports] : map)
        if (ports.status_adb_port.value_or(0) == port) running.push_back(name);
    if (!running.empty()) return running;
    std::vector<std::string> configured;
    for (const auto& [name, ports] : map) {
        const long long status = ports.status_adb_port.value_or(0);
        if (ports.adb_port == port && (status == 0 || status == port)) configured.push_back(name);
    }
    return configured;
}

std::string name_list_text(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const auto& n : names) text += (text.size() > 1 ? ", '" : "'") + n + "'";
    return text + "]";
}

std::string quoted_path_text(const std::string& path) {
    const bool double_quoted = path.find('\'') != std::string::npos && path.find('"') == std::string::npos;
    const char quote = double_quoted ? '"' : '\'';
    std::string text(1, quote);
    for (const char c : path) {
        if (c == '\\') text += "\\\\";
        else if (c == quote) text += "\\'";
        else text += c;
    }
    return text + quote;
}

std::string bluestacks_instance_for_serial(const std::filesystem::path& path, const std::string& serial) {
    const auto port = device::local_adb_port(serial);
    if (!port) throw core::RuntimeError("Cannot map serial " + serial + " to a BlueStacks instance");
    const auto candidates = bluestacks_instances_for_port(read_file_bytes(path), *port);
    if (candidates.size() != 1)
        throw core::RuntimeError("Cannot uniquely map " + serial + " to a BlueStacks instance (port " +
                                 std::to_string(*port) + ", matches: " + name_list_text(candidates) +
                                 "). No process was stopped");
    return candidates.front();
}

std::string path_file_name(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

LaunchInfo bluestacks_launch_info(std::uint32_t pid, const std::filesystem::path& path, const std::string& serial) {
    std::string program = windows_process_executable(pid);
    std::string name = path_file_name(program);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (name != "hd-player.exe")
        throw core::RuntimeError("Expected BlueStacks HD-Player.exe, but PID " + std::to_string(pid) + " runs " +
                                 quoted_path_text(program) + ". No process was stopped");
    return {std::move(program), bluestacks_instance_for_serial(path, serial)};
}

}  // namespace emulators
