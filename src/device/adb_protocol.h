#pragma once
// The text side of the ADB host protocol, apart from any connection so it can
// be tested with literal bytes.
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace device {

// The payload behind its length as four upper-case hexadecimal digits.
// RuntimeError for a payload longer than 0xFFFF bytes.
std::string encode_request(const std::string& payload);

// A four-digit hexadecimal length; no value when the text is not one.
std::optional<size_t> decode_length(const std::string& four);

// The serials of a device list: the first field of each line, up to the
// first empty line. Devices of every state are listed.
std::vector<std::string> parse_device_serials(const std::string& text);

// Old shells turn LF into CR LF. A PNG whose byte 5 is CR went through one:
// every CR LF becomes LF again. Anything else is returned unchanged.
std::string repair_screencap(std::string bytes);

// RuntimeError for an empty serial: given to the server or to adb it would
// reach whichever single device happens to be attached.
void require_serial(const std::string& serial);

// A byte count as a message shows it: "8 MB", "512 bytes".
std::string byte_text(size_t bytes);

using core::utf8_text;

}  // namespace device
