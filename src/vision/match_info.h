#pragma once
// What a matcher reports besides its rectangle and confidence: an ordered map
// of key texts to values, written into the icon search's debug line.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <opencv2/core/types.hpp>

namespace vision {

using InfoValue = std::variant<std::string, long long, double>;

class MatchInfo {
public:
    MatchInfo() = default;
    MatchInfo(std::initializer_list<std::pair<std::string, InfoValue>> items) : items_(items) {}

    // Appends, or replaces the value of a key already present (keeping its place).
    void set(const std::string& key, InfoValue value);
    const InfoValue* find(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;  // ints and reals
    std::optional<std::string> text(const std::string& key) const;
    const std::vector<std::pair<std::string, InfoValue>>& items() const { return items_; }
    bool operator==(const MatchInfo&) const = default;

private:
    std::vector<std::pair<std::string, InfoValue>> items_;
};

// The outcome of one matcher: a rectangle in matching-frame pixels (or none),
// a confidence from 0.0 to 1.0, and the match info.
struct MatchResult {
    std::optional<cv::Rect> rect;
    double confidence = 0.0;
    MatchInfo info;
};

// A real number as it reads back exactly, always with a decimal point: 1.0, 0.6, 0.7834567427635193.
std::string real_text(double value);

// {'algo': 'ORB', 'scale': 1.0, 'inliers': 12, 'good': 14}
std::string info_text(const MatchInfo& info);

}  // namespace vision
