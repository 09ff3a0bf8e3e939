#pragma once
// Turning the recognised text of a counter into numbers.
#include <optional>
#include <string>
#include <vector>

namespace vision {

// Optional white space, an optional sign, decimal digits, optional white space;
// none for anything else (or a value beyond int).
std::optional<int> whole_number(const std::string& text);

// Marches in use and the total. The total is never 0.
struct Marches {
    int marches = 0;
    int totalmarches = 1;
    bool operator==(const Marches&) const = default;
};

// The marches text (trimmed) split at every "/": the used count is the whole
// number of the first part, the total the first character of the second part,
// which must be a digit (so "3/10" reads 3 and 1). Anything unreadable gives
// (0, 1). `parsed` tells whether both parts were read.
Marches parse_marches(const std::string& text, bool* parsed = nullptr);

// Splits at every "/", as the marches text is split.
std::vector<std::string> split_slashes(const std::string& text);

// The stamina text: "]" counts as "/"; the part before the first "/" (or else
// before the first blank) with everything but digits removed, or else the
// whole text as it stands, read as a whole number. None when that fails.
std::optional<int> parse_stamina(const std::string& text);

// White space removed at both ends.
std::string trim(const std::string& text);

}  // namespace vision
