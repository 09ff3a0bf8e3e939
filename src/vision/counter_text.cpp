#include "vision/counter_text.h"

#include <limits>

namespace vision {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string digits_only(const std::string& text) {
    std::string out;
    for (char c : text)
        if (digit(c)) out += c;
    return out;
}

}  // namespace

std::string trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::optional<int> whole_number(const std::string& text) {
    const std::string t = trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (!digit(t[i])) return std::nullopt;
        value = value * 10 + (t[i] - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(value);
}

std::vector<std::string> split_slashes(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

Marches parse_marches(const std::string& text, bool* parsed) {
    const auto parts = split_slashes(text);
    Marches m;
    const auto used = whole_number(parts[0]);
    const bool ok = used && parts.size() > 1 && !parts[1].empty() && digit(parts[1][0]);
    if (ok) {
        m.marches = *used;
        m.totalmarches = parts[1][0] - '0';
    }
    if (m.totalmarches == 0) m.totalmarches = 1;
    if (!ok) m = Marches{0, 1};
    if (parsed) *parsed = ok;
    return m;
}

std::optional<int> parse_stamina(const std::string& raw) {
    std::string text = raw;
    for (char& c : text)
        if (c == ']') c = '/';
    std::string candidate;
    if (const auto slash = text.find('/'); slash != std::string::npos)
        candidate = digits_only(text.substr(0, slash));
    else if (const auto blank = text.find(' '); blank != std::string::npos)
        candidate = digits_only(text.substr(0, blank));
    else
        candidate = text;
    return whole_number(candidate);
}

}  // namespace vision
