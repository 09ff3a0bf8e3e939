#include "vision/match_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vision {

void MatchInfo::set(const std::string& key, InfoValue value) {
    for (auto& [k, v] : items_)
        if (k == key) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(key, std::move(value));
}

const InfoValue* MatchInfo::find(const std::string& key) const {
    for (const auto& [k, v] : items_)
        if (k == key) return &v;
    return nullptr;
}

std::optional<double> MatchInfo::number(const std::string& key) const {
    const InfoValue* v = find(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<long long>(v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(v)) return *d;
    return std::nullopt;
}

std::optional<std::string> MatchInfo::text(const std::string& key) const {
    const InfoValue* v = find(key);
    if (!v) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    return std::nullopt;
}

std::string real_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest digits that read back as the same value, then laid out with a
    // point: positional from 1e-4 up to 1e16, with an exponent outside.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const int point = exponent + 1;  // digits before the point
    if (point <= -4 || point > 16) return sign + sci;
    const int n = static_cast<int>(digits.size());
    if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point < n) return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    return sign + digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
}

std::string info_text(const MatchInfo& info) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : info.items()) {
        if (!first) out += ", ";
        first = false;
        out += "'" + key + "': ";
        if (const auto* s = std::get_if<std::string>(&value))
            out += "'" + *s + "'";
        else if (const auto* i = std::get_if<long long>(&value))
            out += std::to_string(*i);
        else
            out += real_text(std::get<double>(value));
    }
    return out + "}";
}

}  // namespace vision
