#pragma once
// Read-only lookups on BlueStacks' bluestacks.conf: which installation's file
// holds a serial's ADB port, the lines of a key as the reader and the writer
// both find them, where the gameplay-ads preference stands, and whether an item
// of the custom-resolution list stands for a size.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace emulators {

// "BlueStacks setting KEY cannot be read": the key stands on a line, but no
// reading takes a value from it.
class UnreadableSetting : public core::RuntimeError {
public:
    using core::RuntimeError::RuntimeError;
};

// The one bluestacks.conf (of device::bluestacks_config_paths) whose port lines
// hold the serial's local ADB port. core::RuntimeError "Unsupported local BlueStacks
// serial: ..." for a serial without a local port, "Cannot uniquely find the
// BlueStacks configuration for port N. ..." for none or several; core::OsError
// when an existing file cannot be read (a missing one is skipped).
std::filesystem::path bluestacks_config_for_serial(const std::string& serial);

// One line of a key: a line start (the content's start, after a byte-order
// mark there, or the byte after an LF), blanks or stray CRs, the key, blanks,
// "=", blanks, then the value. Blanks never cross a line break. Every reading
// and every edit of a setting works on these lines, so that an edit changes
// exactly the line a reading finds.
struct KeyLine {
    std::size_t head_begin = 0;   // the line's first byte (after a byte-order mark)
    std::size_t value_begin = 0;  // after the blanks that follow "="
    std::size_t value_end = 0;    // the next CR or LF, or the end: what an edit replaces
    std::size_t line_end = 0;     // where the line's LF stands, or the end of the content
    // A readable value: quoted (no quote, CR or LF inside), and only blanks and
    // CRs after it on the line; `quoted_end` is after its closing quote.
    bool readable = false;
    std::size_t quoted_end = 0;
};
// Every line of the key, in order. std::invalid_argument for a key that is not ASCII.
std::vector<KeyLine> bluestacks_key_lines(const std::string& data, const std::string& key);

// The raw bytes between the quotes of the one readable line of the key, or no
// value when the key stands on no line. core::RuntimeError "BlueStacks setting
// KEY is ambiguous" for two or more readable lines, UnreadableSetting when the
// key stands only on lines that are not.
std::optional<std::string> bluestacks_conf_bytes(const std::string& data, const std::string& key);

// The one line `bst.enable_programmatic_ads="0"` (or "1") of the data, in four
// parts, and where its one-byte value stands in the data. The line is found as
// every key line is (bluestacks_key_lines): its value is a quote, the flag and a
// quote, and whatever follows stays as it is.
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
// commas), taken as bytes. An item stands for width x height when it is the
// width, an x (any case) and the height, with optional ASCII white space around
// each part; "0960x540", "540x960" and "960\u00a0x540" do not stand for 960x540.
bool custom_resolution_item_matches(const std::string& item, int width, int height);
// Whether any item of the list stands for the size (empty and blank items skipped).
bool custom_resolution_listed(const std::string& list_value, int width, int height);
// The items without the ASCII white space around them, without the empty ones,
// in order; every other byte kept.
std::vector<std::string> custom_resolution_items(const std::string& list_value);

}  // namespace emulators
