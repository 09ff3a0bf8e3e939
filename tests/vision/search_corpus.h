#pragma once
// Composed screens for comparing two ways of running the icon search: pictures
// shown as drawn, scaled, turned, inverted, absent, and siblings in place of
// the one searched for.
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace visiontest {

struct SearchScreen {
    std::string what;
    cv::Mat frame;  // the matching frame
    // Reference and alternative file names without ".png" (no alternative: empty).
    std::vector<std::pair<std::string, std::string>> searches;
};

std::vector<SearchScreen> search_screens();

}  // namespace visiontest
