// tap, swipe and the screenshot on a device held in memory.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "device/primitives.h"
#include "helpers.h"

namespace {

class Primitives : public ::testing::Test {
protected:
    std::shared_ptr<devtest::RecordingClock> clock_ = std::make_shared<devtest::RecordingClock>();
    core::ScopedClock scoped_{clock_};
    devtest::MemoryDevice device_;
};

TEST_F(Primitives, TapSendsTheCommandThenPauses) {
    device::tap(270, 480, device_);
    device::tap(-3, 0, device_);
    EXPECT_EQ(device_.commands, (std::vector<std::string>{"input tap 270 480", "input tap -3 0"}));
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{0.3, 0.3}));
}

TEST_F(Primitives, ScreenshotAsksAfreshWithoutPause) {
    EXPECT_EQ(device::get_curr_device_screen_img_byte_array(device_), "png");
    EXPECT_EQ(device::get_curr_device_screen_img_byte_array(device_), "png");
    EXPECT_EQ(device_.screencaps, 2);
    EXPECT_TRUE(clock_->sleeps().empty());
}

// Many swipes from several threads: only the start point moves, by the
// table's offsets, x and y independently; 0 comes from two of six draws.
TEST_F(Primitives, SwipeJittersOnlyTheStartPoint) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 1500; ++i) device::swipe(0, 644, 161, 246, 1000, device_);
        });
    for (auto& t : threads) t.join();

    ASSERT_EQ(device_.commands.size(), 6000u);
    std::map<int, int> dx_count, dy_count;
    std::map<std::pair<int, int>, int> pairs;
    for (const auto& c : device_.commands) {
        std::istringstream in(c);
        std::string input, swipe;
        int x, y, x2, y2, d;
        in >> input >> swipe >> x >> y >> x2 >> y2 >> d;
        ASSERT_EQ(c, "input swipe " + std::to_string(x) + " " + std::to_string(y) + " 161 246 1000");
        ASSERT_GE(x, -2);
        ASSERT_LE(x, 2);
        ASSERT_GE(y, 642);
        ASSERT_LE(y, 646);
        ++dx_count[x];
        ++dy_count[y - 644];
        ++pairs[{x, y - 644}];
    }
    for (const auto* counts : {&dx_count, &dy_count}) {
        ASSERT_EQ(counts->size(), 5u);
        // 1/3 of draws give 0, 1/6 each of the others (6000 draws: 2000 and 1000 expected).
        EXPECT_NEAR(counts->at(0), 2000, 250);
        for (int off : {-2, -1, 1, 2}) EXPECT_NEAR(counts->at(off), 1000, 200) << off;
    }
    EXPECT_EQ(pairs.size(), 25u);
    EXPECT_EQ(clock_->sleeps(), std::vector<double>(6000, 0.3));
}

}  // namespace
