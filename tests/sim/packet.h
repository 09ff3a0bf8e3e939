#pragma once
// Packets of the ADB transport between the server and a device: a 24-byte
// little-endian header (command, two arguments, data length, data checksum,
// command ^ 0xFFFFFFFF) and the data.
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr uint32_t A_CNXN = 0x4e584e43;
constexpr uint32_t A_OPEN = 0x4e45504f;
constexpr uint32_t A_OKAY = 0x59414b4f;
constexpr uint32_t A_CLSE = 0x45534c43;
constexpr uint32_t A_WRTE = 0x45545257;
constexpr uint32_t A_AUTH = 0x48545541;

constexpr uint32_t kVersion = 0x01000001;
constexpr size_t kHeaderSize = 24;

struct Packet {
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::string data;
};

std::string encode_packet(const Packet& p);

struct Header {
    uint32_t command, arg0, arg1, length, checksum, magic;
};
// No value when the magic does not match the command.
std::optional<Header> decode_header(const std::string& bytes24);

// "OPEN", "WRTE", ... for messages.
std::string command_name(uint32_t command);

}  // namespace sim
