#include "packet.h"

namespace sim {
namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

std::string encode_packet(const Packet& p) {
    uint32_t sum = 0;
    for (unsigned char c : p.data) sum += c;
    std::string out;
    out.reserve(kHeaderSize + p.data.size());
    put32(out, p.command);
    put32(out, p.arg0);
    put32(out, p.arg1);
    put32(out, static_cast<uint32_t>(p.data.size()));
    put32(out, sum);
    put32(out, p.command ^ 0xFFFFFFFFu);
    out += p.data;
    return out;
}

std::optional<Header> decode_header(const std::string& b) {
    if (b.size() < kHeaderSize) return std::nullopt;
    Header h{get32(b, 0), get32(b, 4), get32(b, 8), get32(b, 12), get32(b, 16), get32(b, 20)};
    if (h.magic != (h.command ^ 0xFFFFFFFFu)) return std::nullopt;
    return h;
}

std::string command_name(uint32_t command) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((command >> (8 * i)) & 0xFF));
    return s;
}

}  // namespace sim
