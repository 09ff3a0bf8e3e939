#include "device_state.h"

#include <charconv>
#include <sstream>

namespace sim {
namespace {

std::optional<long long> number(const std::string& text) {
    long long v = 0;
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool is_none(const std::string& v) { return v.empty() || v == "none"; }

}  // namespace

std::optional<Size> parse_size(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = number(text.substr(0, x));
    const auto h = number(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > 100000 || *h > 100000) return std::nullopt;
    return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

bool DeviceState::set(const std::string& key, const std::string& value) {
    const auto flag = [&](bool& out) {
        if (value != "0" && value != "1") return false;
        out = value == "1";
        return true;
    };
    if (key == "physical-size") {
        auto s = parse_size(value);
        if (!s) return false;
        physical = *s;
    } else if (key == "override-size") {
        if (is_none(value)) {
            override_size.reset();
            return true;
        }
        auto s = parse_size(value);
        if (!s) return false;
        override_size = *s;
    } else if (key == "density" || key == "override-density") {
        if (key == "override-density" && is_none(value)) {
            override_density.reset();
            return true;
        }
        auto n = number(value);
        if (!n || *n <= 0 || *n > 100000) return false;
        (key == "density" ? density : override_density.emplace()) = static_cast<int>(*n);
    } else if (key == "boot-id") {
        boot_id = value;
    } else if (key == "boot-completed") {
        boot_completed = value;
    } else if (key == "package") {
        package = value;
    } else if (key == "activity") {
        activity = value;
    } else if (key == "screen") {
        screen = value;
    } else if (key == "crlf") {
        return flag(crlf);
    } else if (key == "hang") {
        return flag(hang);
    } else if (key == "slow-ms") {
        auto n = number(value);
        if (!n || *n < 0) return false;
        slow_ms = static_cast<int>(*n);
    } else if (key == "drop-after") {
        auto n = number(value);
        if (!n) return false;
        drop_after = *n;
    } else if (key == "fault-match") {
        fault_match = value;
    } else {
        return false;
    }
    return true;
}

std::map<std::string, std::string> parse_state_text(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return values;
}

}  // namespace sim
