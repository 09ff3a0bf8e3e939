#include "emulators/bluestacks_config.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/errors.h"

namespace emulators {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_ascii_space(char c) { return is_blank(c) || c == '\n' || c == '\r'; }

std::size_t skip_blanks(const std::string& data, std::size_t p) {
    while (p < data.size() && is_blank(data[p])) ++p;
    return p;
}

// Blanks and stray CRs: what may open a line and close a readable one.
std::size_t skip_blanks_and_cr(const std::string& data, std::size_t p) {
    while (p < data.size() && (is_blank(data[p]) || data[p] == '\r')) ++p;
    return p;
}

std::string_view ascii_trimmed(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// Every item between commas, trimmed, empty ones dropped.
std::vector<std::string_view> split_items(std::string_view list) {
    std::vector<std::string_view> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const auto item = ascii_trimmed(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

constexpr const char* kBom = "\xEF\xBB\xBF";

}  // namespace

std::vector<KeyLine> bluestacks_key_lines(const std::string& data, const std::string& key) {
    for (const char c : key)
        if (static_cast<unsigned char>(c) >= 0x80) throw std::invalid_argument("BlueStacks setting keys are ASCII: " + key);
    std::vector<KeyLine> lines;
    for (std::size_t start = 0; start != std::string::npos && start <= data.size();) {
        const std::size_t next = data.find('\n', start);
        const std::size_t line_end = next == std::string::npos ? data.size() : next;
        KeyLine line;
        line.head_begin = start == 0 && data.compare(0, 3, kBom) == 0 ? 3 : start;
        line.line_end = line_end;
        std::size_t p = skip_blanks_and_cr(data, line.head_begin);
        if (p + key.size() <= line_end && data.compare(p, key.size(), key) == 0) {
            p = skip_blanks(data, p + key.size());
            if (p < line_end && data[p] == '=') {
                line.value_begin = skip_blanks(data, p + 1);
                const std::size_t v = line.value_begin;
                if (v < line_end && data[v] == '"') {
                    const std::size_t close = data.find_first_of("\"\r\n", v + 1);
                    if (close != std::string::npos && data[close] == '"' &&
                        skip_blanks_and_cr(data, close + 1) == line_end) {
                        line.readable = true;
                        line.quoted_end = close + 1;
                    }
                }
                line.value_end = std::min(data.find_first_of("\r\n", v), data.size());
                lines.push_back(line);
            }
        }
        start = next == std::string::npos ? std::string::npos : next + 1;
    }
    return lines;
}

std::optional<std::string> bluestacks_conf_bytes(const std::string& data, const std::string& key) {
    const auto lines = bluestacks_key_lines(data, key);
    std::optional<std::string> value;
    for (const auto& line : lines) {
        if (!line.readable) continue;
        if (value) throw core::RuntimeError("BlueStacks setting " + key + " is ambiguous");
        value = data.substr(line.value_begin + 1, line.quoted_end - line.value_begin - 2);
    }
    if (!value && !lines.empty()) throw UnreadableSetting("BlueStacks setting " + key + " cannot be read");
    return value;
}

AdsMatch bluestacks_ads_value(const std::string& data) {
    std::vector<AdsMatch> found;
    for (const auto& line : bluestacks_key_lines(data, "bst.enable_programmatic_ads")) {
        const std::size_t v = line.value_begin;
        if (v + 2 >= line.line_end || data[v] != '"' || (data[v + 1] != '0' && data[v + 1] != '1') ||
            data[v + 2] != '"')
            continue;
        const bool crlf = line.line_end < data.size() && line.line_end > v + 2 && data[line.line_end - 1] == '\r';
        const std::size_t tail_end = crlf ? line.line_end - 1 : line.line_end;
        AdsMatch a;
        a.head = data.substr(line.head_begin, v + 1 - line.head_begin);
        a.value = data.substr(v + 1, 1);
        a.tail = data.substr(v + 2, tail_end - (v + 2));
        a.line_end = line.line_end == data.size() ? "" : crlf ? "\r\n" : "\n";
        a.value_start = v + 1;
        a.value_end = v + 2;
        found.push_back(std::move(a));
    }
    if (found.size() != 1)
        throw core::RuntimeError(
            "The expected BlueStacks ads preference is missing or ambiguous. Disable gameplay ads in BlueStacks "
            "Settings > Preferences.");
    return found.front();
}

bool custom_resolution_item_matches(const std::string& item, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::string_view rest = ascii_trimmed(item);
    const auto take = [&rest](std::string_view part) {
        if (rest.substr(0, part.size()) != part) return false;
        rest.remove_prefix(part.size());
        return true;
    };
    const auto skip_space = [&rest] {
        while (!rest.empty() && is_ascii_space(rest.front())) rest.remove_prefix(1);
    };
    const std::string w = std::to_string(width), h = std::to_string(height);
    if (!take(w)) return false;
    skip_space();
    if (!take("x") && !take("X")) return false;
    skip_space();
    return take(h) && rest.empty();
}

bool custom_resolution_listed(const std::string& list_value, int width, int height) {
    for (const auto item : split_items(list_value))
        if (custom_resolution_item_matches(std::string(item), width, height)) return true;
    return false;
}

std::vector<std::string> custom_resolution_items(const std::string& list_value) {
    std::vector<std::string> items;
    for (const auto item : split_items(list_value)) items.emplace_back(item);
    return items;
}

}  // namespace emulators
