// The check of the shared-frame correlation against cv::matchTemplate that the
// first search of a process runs: it passes with this OpenCV; when the two
// differ (here: every shared-frame map nudged through the test hook), or the
// check fails with an error, every search answers as the plain search does,
// one line on standard error says so, and the check is not run again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "search_corpus.h"
#include "support/testsupport.h"
#include "vision/frame.h"
#include "vision/frame_correlation.h"
#include "vision/icon_search.h"
#include "vision/search_mode.h"

namespace {

using vision::Execution;

// A little off: scores of 1.0 become 0.999, and so on.
void nudge(cv::Mat& map) { map *= 0.999; }

struct Search {
    std::string what;
    const cv::Mat* frame;
    std::string ref, alt;
};

// What a search answers: its candidate list and find_icon's line and centre.
struct Answer {
    std::vector<vision::Candidate> candidates;
    std::string line;
    std::optional<cv::Point> at;
    bool operator==(const Answer&) const = default;
};

Answer answer(const Search& s, Execution e = Execution::Parallel) {
    vision::ReferenceImages images{{vision::_load_gray_any(s.ref), s.ref}};
    if (!s.alt.empty()) images.emplace_back(vision::_load_gray_any(s.alt), s.alt);
    Answer a;
    a.candidates = vision::icon_candidates(*s.frame, images, e);
    testing::internal::CaptureStdout();
    a.at = vision::find_icon(*s.frame, s.ref, s.alt, vision::kMinConfidence, true, e);
    a.line = testsupport::captured_stdout();
    return a;
}

class SearchFallback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vision::frame_correlation_exact()) GTEST_SKIP() << "this OpenCV serves the method through IPP";
        static const auto corpus = visiontest::search_screens();
        // One screen of each kind: found, scaled, turned (the edge pass), inverted, absent, sibling.
        for (const auto& screen : corpus) {
            const std::string kind = screen.what.substr(0, screen.what.find(' '));
            if (std::any_of(searches_.begin(), searches_.end(),
                            [&](const Search& s) { return s.what.rfind(kind, 0) == 0; }))
                continue;
            const auto& [ref, alt] = screen.searches.front();
            searches_.push_back({screen.what, &screen.frame, vision::image_path(ref + ".png"),
                                 alt.empty() ? "" : vision::image_path(alt + ".png")});
        }
        vision::set_plain_search(true);
        for (const auto& s : searches_) plain_.push_back(answer(s));
        vision::set_plain_search(false);
    }

    void TearDown() override {
        vision::detail::match_alteration = nullptr;
        vision::detail::recheck_shared_correlation();
        vision::set_plain_search(was_plain_);
    }

    // Every search answers as the plain one did.
    void expect_plain_answers(Execution e = Execution::Parallel) {
        for (size_t i = 0; i < searches_.size(); ++i)
            EXPECT_EQ(answer(searches_[i], e), plain_[i]) << searches_[i].what;
    }

    testsupport::ScopedCwd cwd_{testsupport::source_dir()};
    bool was_plain_ = vision::plain_search();
    std::vector<Search> searches_;
    std::vector<Answer> plain_;
};

TEST_F(SearchFallback, TheCheckPassesWithThisOpenCvAndTheSharedFrameIsUsed) {
    EXPECT_TRUE(vision::frame_correlation_agrees());
    vision::detail::recheck_shared_correlation();
    testing::internal::CaptureStderr();
    expect_plain_answers();
    EXPECT_EQ(testsupport::captured_stderr(), "");
    EXPECT_FALSE(vision::plain_search());

    // The hook reaches the searches: nudged maps change what they answer.
    vision::detail::match_alteration = nudge;
    size_t changed = 0;
    for (size_t i = 0; i < searches_.size(); ++i) changed += answer(searches_[i]) != plain_[i];
    EXPECT_GT(changed, 0u);
}

// One value off by the last bit is a mismatch.
TEST_F(SearchFallback, TheCheckComparesBitForBit) {
    vision::detail::match_alteration = [](cv::Mat& map) {
        float& v = map.at<float>(map.rows - 1, map.cols - 1);
        v = std::nextafter(v, 2.0f);
    };
    EXPECT_FALSE(vision::frame_correlation_agrees());
}

TEST_F(SearchFallback, AMismatchMakesEverySearchPlainAndIsSaidOnce) {
    vision::detail::match_alteration = nudge;
    vision::detail::recheck_shared_correlation();
    testing::internal::CaptureStderr();
    expect_plain_answers(Execution::Parallel);
    expect_plain_answers(Execution::Serial);
    const std::string err = testsupport::captured_stderr();
    EXPECT_EQ(err.rfind("[icon-find] The shared-frame correlation differs from cv::matchTemplate with OpenCV ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("the plain search (cv::matchTemplate) is used for the rest of this run."), std::string::npos);
    // Deselecting the plain search does not undo the fallback.
    EXPECT_TRUE(vision::plain_search());
    vision::set_plain_search(false);
    EXPECT_TRUE(vision::plain_search());
}

// Searches that start at the same moment wait for the one check; with the
// plain search selected no check runs at all.
TEST_F(SearchFallback, ManyThreadsAtOnceCheckOnce) {
    std::atomic<int> checks{0};
    vision::set_plain_search(true);
    vision::detail::recheck_shared_correlation([&] {
        ++checks;
        return false;
    });
    answer(searches_.front());
    EXPECT_EQ(checks, 0);

    vision::set_plain_search(false);
    vision::detail::match_alteration = nudge;  // a search that did not wait would answer nudged scores
    std::vector<vision::ReferenceImages> images;
    for (const auto& s : searches_) {
        images.push_back({{vision::_load_gray_any(s.ref), s.ref}});
        if (!s.alt.empty()) images.back().emplace_back(vision::_load_gray_any(s.alt), s.alt);
    }
    testing::internal::CaptureStderr();
    std::vector<std::vector<vision::Candidate>> got(searches_.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < searches_.size(); ++i)
        threads.emplace_back([&, i] { got[i] = vision::icon_candidates(*searches_[i].frame, images[i]); });
    for (auto& t : threads) t.join();
    const std::string err = testsupport::captured_stderr();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (size_t i = 0; i < searches_.size(); ++i) EXPECT_EQ(got[i], plain_[i].candidates) << searches_[i].what;
}

// A check that fails with an error neither reaches the search nor runs again.
TEST_F(SearchFallback, ACheckThatThrowsFallsBackOnce) {
    std::atomic<int> checks{0};
    vision::detail::recheck_shared_correlation([&]() -> bool {
        ++checks;
        throw std::runtime_error("out of memory");
    });
    vision::detail::match_alteration = nudge;
    testing::internal::CaptureStderr();
    expect_plain_answers();
    const std::string err = testsupport::captured_stderr();
    EXPECT_EQ(checks, 1);
    const std::string said = "[icon-find] The shared-frame correlation could not be checked (out of memory) with OpenCV ";
    EXPECT_EQ(err.rfind(said, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
