// What is kept of reference images: a derived value whose making fails is made
// again by the next caller; the kept references stay within their memory
// budget, the one used longest ago dropped first, whatever the searches derive;
// and reference files are read from folders whose names are not ASCII.
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision/reference_cache.h"
#include "vision/search_mode.h"

namespace {

namespace fs = std::filesystem;

cv::Mat noise(int side, int seed) {
    cv::Mat m(side, side, CV_8U);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(DerivedValues, AMakeThatThrowsKeepsNothingAndTheNextCallMakesItAgain) {
    const vision::Reference ref(noise(20, 1));
    const auto before = ref.bytes();
    int makes = 0;
    EXPECT_THROW(ref.derived<cv::Mat>("k",
                                      [&]() -> cv::Mat {
                                          ++makes;
                                          throw std::runtime_error("bad image");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(ref.bytes(), before);
    const auto make = [&] {
        ++makes;
        return cv::Mat(3, 4, CV_8U, cv::Scalar(makes));
    };
    const cv::Mat& value = ref.derived<cv::Mat>("k", make);
    EXPECT_EQ(value.at<uchar>(0, 0), 2);
    EXPECT_EQ(&ref.derived<cv::Mat>("k", make), &value) << "made once, then kept";
    EXPECT_EQ(makes, 2);
    EXPECT_GE(ref.bytes(), before + 12);
}

// Callers at the same moment: one gets the error, every other the one value made after it.
TEST(DerivedValues, ConcurrentCallersAfterAFailedMakeGetOneValue) {
    const vision::Reference ref(noise(20, 2));
    std::atomic<int> makes{0};
    std::atomic<int> errors{0};
    std::vector<const cv::Mat*> got(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                got[i] = &ref.derived<cv::Mat>("k", [&] {
                    if (makes++ == 0) throw std::runtime_error("bad image");
                    return cv::Mat(2, 2, CV_8U, cv::Scalar(9));
                });
            } catch (const std::runtime_error&) {
                ++errors;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(makes, 2);
    EXPECT_EQ(errors, 1);
    const cv::Mat* kept = &ref.derived<cv::Mat>("k", [] { return cv::Mat(); });
    EXPECT_EQ(kept->at<uchar>(0, 0), 9);
    for (const auto* m : got) {
        if (m) {
            EXPECT_EQ(m, kept);
        }
    }
}

// Reference files in a folder of their own; a small budget keeps the test quick.
class KeptReferenceBudget : public ::testing::Test {
protected:
    static constexpr std::size_t kBudget = 1u << 20;

    KeptReferenceBudget() {
        vision::detail::forget_kept_references();
        was_ = vision::detail::set_kept_reference_budget(kBudget);
    }
    ~KeptReferenceBudget() override {
        vision::detail::forget_kept_references();
        vision::detail::set_kept_reference_budget(was_);
        vision::set_plain_search(was_plain_);
    }

    // A PNG of noise: as many file bytes as grey bytes, near enough.
    std::string write_noise(const std::string& name, int side, int seed) {
        cv::imwrite((dir_ / name).string(), noise(side, seed));
        return name;
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_{dir_.path()};
    std::size_t was_ = 0;
    bool was_plain_ = vision::plain_search();
};

TEST_F(KeptReferenceBudget, TheOneUsedLongestAgoIsDroppedAndTheTotalStaysWithin) {
    // Each: 40 KB of file, 40 KB of grey, 250 KB derived. Three fit in 1 MB, four do not.
    std::map<std::string, std::shared_ptr<const vision::Reference>> refs;
    const auto load = [&](const std::string& name, int seed) {
        refs[name] = vision::load_reference(write_noise(name, 200, seed));
        refs[name]->derived<cv::Mat>("big", [] { return cv::Mat(500, 500, CV_8U, cv::Scalar(0)); });
        EXPECT_LE(vision::detail::kept_reference_bytes(), kBudget) << name;
    };
    load("a.png", 1);
    load("b.png", 2);
    load("c.png", 3);
    EXPECT_GT(vision::detail::kept_reference_bytes(), 3 * 290'000u);
    EXPECT_EQ(vision::load_reference("a.png"), refs["a.png"]);  // a is now used after b
    load("d.png", 4);
    EXPECT_EQ(vision::load_reference("a.png"), refs["a.png"]);
    EXPECT_EQ(vision::load_reference("c.png"), refs["c.png"]);
    EXPECT_EQ(vision::load_reference("d.png"), refs["d.png"]);
    EXPECT_NE(vision::load_reference("b.png"), refs["b.png"]) << "b was used longest ago";
    EXPECT_LE(vision::detail::kept_reference_bytes(), kBudget);
}

TEST_F(KeptReferenceBudget, AReferenceLargerThanTheWholeBudgetIsNotKept) {
    // Larger on its own when read: 640 KB of file and 640 KB of grey. What
    // was kept stays.
    const auto kept = vision::load_reference(write_noise("kept.png", 100, 4));
    const auto kept_bytes = vision::detail::kept_reference_bytes();
    write_noise("large.png", 800, 5);
    const auto large = vision::load_reference("large.png");
    EXPECT_NE(vision::load_reference("large.png"), large);
    EXPECT_EQ(vision::detail::kept_reference_bytes(), kept_bytes);
    EXPECT_EQ(vision::load_reference("kept.png"), kept);
    vision::detail::forget_kept_references();

    // Larger once the searches have derived from it: dropped then.
    const auto small = vision::load_reference(write_noise("small.png", 100, 6));
    EXPECT_EQ(vision::load_reference("small.png"), small);
    EXPECT_GT(vision::detail::kept_reference_bytes(), 0u);
    small->derived<cv::Mat>("huge", [] { return cv::Mat(1100, 1100, CV_8U, cv::Scalar(0)); });
    EXPECT_EQ(vision::detail::kept_reference_bytes(), 0u);
    EXPECT_NE(vision::load_reference("small.png"), small);
}

// What a search derives (features, edge maps turned by 13 angles, resized
// copies) is counted; references dropped while a search uses them change no answer.
TEST_F(KeptReferenceBudget, SearchesCountWhatTheyDeriveAndAnswerAsPlainOnesUnderATightBudget) {
    const auto screen =
        imagegen::compose(203, imagegen::layout({{"back", 1.0}, {"help", 0.9}, {"xclose", 1.2}}, 203));
    const cv::Mat frame = vision::matching_frame(screen.image);
    const std::vector<std::string> names{"back", "help", "xclose", "claimbutton", "chests", "alliance"};
    for (const auto& n : names) cv::imwrite((dir_ / (n + ".png")).string(), imagegen::draw_reference(n));

    vision::set_plain_search(true);
    std::vector<std::optional<cv::Point>> plain;
    for (const auto& n : names) plain.push_back(vision::find_icon(frame, n + ".png"));
    vision::set_plain_search(false);

    // Absent from the screen, so every pass runs.
    vision::detail::set_kept_reference_budget(std::size_t(1) << 30);
    vision::find_icon(vision::matching_frame(imagegen::compose(205, {}).image), "back.png");
    const auto gray = vision::held_bytes(vision::load_reference("back.png")->gray());
    EXPECT_GT(vision::detail::kept_reference_bytes(), 14 * gray) << "the grey image and 13 turned edge maps at least";

    // About one reference's worth: each search drops the others, or its own.
    vision::detail::forget_kept_references();
    vision::detail::set_kept_reference_budget(20 * gray);
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(vision::find_icon(frame, names[i] + ".png"), plain[i]) << names[i];
            EXPECT_LE(vision::detail::kept_reference_bytes(), 20 * gray) << names[i];
        }
}

// On Windows a narrow path is read in the ANSI code page; such a folder name
// would not open there. The paths are UTF-8 text throughout.
TEST(ReferenceFiles, AreReadFromAnImagesFolderWhoseNameIsNotAscii) {
    testsupport::TempDir top;
    const fs::path work = top / fs::path(u8"Café 漢字");
    fs::create_directories(work / "images");
    const auto screen = imagegen::compose(204, imagegen::layout({{"back", 1.0}}, 204));
    const cv::Mat frame = vision::matching_frame(screen.image);
    const std::vector<uchar> png = [] {
        std::vector<uchar> b;
        cv::imencode(".png", imagegen::draw_reference("back"), b);
        return b;
    }();
    testsupport::write_file(work / "images" / "back.png", std::string(png.begin(), png.end()));

    const std::string absolute = vision::path_to_utf8(work / "images" / "back.png");
    const auto gray = vision::_load_gray_any(absolute);
    EXPECT_EQ(gray.size(), imagegen::draw_reference("back").size());
    EXPECT_EQ(vision::load_reference(absolute), vision::load_reference(absolute)) << "kept by its bytes";
    const auto at = vision::find_icon(frame, absolute);
    ASSERT_TRUE(at);
    EXPECT_LE(std::abs(at->x - screen.shown[0].centre().x), 2);

    testsupport::ScopedCwd cwd(work);
    EXPECT_EQ(vision::find_icon(frame, vision::image_path("back.png")), at);
}

}  // namespace
