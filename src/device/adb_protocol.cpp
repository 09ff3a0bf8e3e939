#include "device/adb_protocol.h"

#include <QString>

#include <cstdio>

#include "core/errors.h"

namespace device {

std::string encode_request(const std::string& payload) {
    if (payload.size() > 0xFFFF)
        throw core::RuntimeError("ADB request too long (" + std::to_string(payload.size()) + " bytes).");
    char head[8];
    std::snprintf(head, sizeof head, "%04X", static_cast<unsigned>(payload.size()));
    return std::string(head, 4) + payload;
}

std::optional<size_t> decode_length(const std::string& four) {
    if (four.size() != 4) return std::nullopt;
    size_t n = 0;
    for (char c : four) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + static_cast<size_t>(v);
    }
    return n;
}

std::vector<std::string> parse_device_serials(const std::string& text) {
    std::vector<std::string> serials;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (line.empty()) break;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
        size_t a = 0;
        while (a < line.size() && blank(line[a])) ++a;
        size_t b = a;
        while (b < line.size() && !blank(line[b])) ++b;
        // A line of blanks alone has no first field and gives no device.
        if (b > a) serials.push_back(line.substr(a, b - a));
        pos = end + 1;
    }
    return serials;
}

std::string repair_screencap(std::string bytes) {
    if (bytes.size() <= 5 || bytes[5] != '\r') return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

void require_serial(const std::string& serial) {
    if (serial.empty())
        throw core::RuntimeError("No device serial given: an empty serial would reach whichever device is attached.");
}

std::string byte_text(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace device
