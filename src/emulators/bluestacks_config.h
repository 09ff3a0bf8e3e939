#pragma once
// Read-only lookups on BlueStacks' bluestacks.conf: which installation's file
// holds a serial's ADB port, where the gameplay-ads preference stands, and
// whether an item of the custom-resolution list stands for a size.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace emulators {

// The one bluestacks.conf (of device::bluestacks_config_paths) whose port lines
// hold the serial's local ADB port. core::RuntimeError "Unsupported local BlueStacks
// serial: ..." for a serial without a local port, "Cannot uniquely find the
// BlueStacks configuration for port N. ..." for none or several; core::OsError
// when an existing file cannot be read (a missing one is skipped).
std::filesystem::path bluestacks_config_for_serial(const std::string& serial);

// The one line `bst.enable_programmatic_ads="0"` (or "1") of the data, in four
// parts, and where its one-byte value stands in the data.
struct AdsMatch {
    std::string head;      // blanks, the key, blanks, "=", blanks and the opening quote
    std::string value;     // "0" (ads off) or "1" (ads on)
    std::string tail;      // the closing quote and the rest of the line, line break excluded
    std::string line_end;  // "\r\n", "\n", or empty at the end of the data
    std::size_t value_start = 0;
    std::size_t value_end = 0;
};

// core::RuntimeError "The expected BlueStacks ads preference is missing or
// ambiguous. ..." unless exactly one ads line exists.
AdsMatch bluestacks_ads_value(const std::string& data);

// Custom-resolution items (the pieces of `bst.custom_resolutions` between
// commas). An item stands for width x height when it is the width, an x (any
// case) and the height, with optional white space around each part; "0960x540"
// and "540x960" do not stand for 960x540.
bool custom_resolution_item_matches(const std::string& item, int width, int height);
// Whether any item of the list stands for the size (empty and blank items skipped).
bool custom_resolution_listed(const std::string& list_value, int width, int height);
// The items trimmed, without the empty ones, in order.
std::vector<std::string> custom_resolution_items(const std::string& list_value);

}  // namespace emulators
