#pragma once
// The display sizes of one Android device as size texts ("960x540"): the
// effective size apps see, the physical (native) size, and the size of the
// frame a screenshot delivers. Each query runs one ADB command and changes
// nothing; the errors of the ADB command pass through unchanged.
#include <optional>
#include <string>

namespace emulators {

// "<label> size:\s*(\d+)x(\d+)" anywhere in `wm size` output, digits as printed;
// no value without such a line.
std::optional<std::string> wm_size_for_label(const std::string& output, const std::string& label);
// The override size when there is one, else the physical size.
std::optional<std::string> parse_effective_wm_size(const std::string& output);
std::optional<std::string> parse_physical_wm_size(const std::string& output);

// "WIDTHxHEIGHT" from the IHDR header of PNG bytes; no value unless the bytes
// start with the PNG signature and an IHDR chunk (24 bytes at least).
std::optional<std::string> png_header_size(const std::string& bytes);

// `adb shell wm size`: the override size, else the physical one.
// core::RuntimeError "Could not read Android display size: <output>".
std::string get_emulator_resolution(const std::string& serial);
// `adb shell wm size`: the physical size (an override cannot hide it).
// core::RuntimeError "Could not read Android physical display size: <output>".
std::string get_emulator_native_resolution(const std::string& serial);
// `adb exec-out screencap -p`: the size in the PNG's header.
// core::RuntimeError "ADB did not return a valid PNG screenshot".
std::string get_emulator_frame_size(const std::string& serial);

}  // namespace emulators
