// The plain search and the current one (frame-side correlation, kept reference
// data, early answer, inline steps) answer the same on composed screens:
// candidate list for candidate list, the same "[icon-find]" line and centre,
// serial and parallel. Also: kept references follow their file's bytes, and
// steps leave the pool only while a pool thread is idle.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core/errors.h"
#include "imagegen.h"
#include "search_corpus.h"
#include "support/testsupport.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision/reference_cache.h"
#include "vision/search_mode.h"
#include "vision/task_group.h"

namespace {

namespace fs = std::filesystem;
using vision::Execution;

class SearchMode {
public:
    explicit SearchMode(bool plain) : was_(vision::plain_search()) { vision::set_plain_search(plain); }
    ~SearchMode() { vision::set_plain_search(was_); }

private:
    bool was_;
};

struct Answer {
    std::string line;
    std::optional<cv::Point> at;
};

Answer find(const cv::Mat& frame, const std::string& ref, const std::string& alt, Execution e) {
    testing::internal::CaptureStdout();
    Answer a;
    a.at = vision::find_icon(frame, ref, alt, vision::kMinConfidence, true, e);
    a.line = testsupport::captured_stdout();
    return a;
}

std::string describe(const std::vector<vision::Candidate>& list) {
    std::string s;
    for (const auto& c : list) s += vision::icon_find_line(c) + "\n";
    return s;
}

const std::vector<visiontest::SearchScreen>& screens() {
    static const auto s = visiontest::search_screens();
    return s;
}

class SameAnswers : public ::testing::TestWithParam<size_t> {
protected:
    testsupport::ScopedCwd cwd_{testsupport::source_dir()};
};

TEST_P(SameAnswers, PlainAndCurrentSearchSerialAndParallel) {
    const auto& screen = screens()[GetParam()];
    for (const auto& [ref_name, alt_name] : screen.searches) {
        const std::string ref = vision::image_path(ref_name + ".png");
        const std::string alt = alt_name.empty() ? "" : vision::image_path(alt_name + ".png");
        const std::string what = screen.what + ": " + ref + " " + alt;
        vision::ReferenceImages images{{vision::_load_gray_any(ref), ref}};
        if (!alt.empty()) images.emplace_back(vision::_load_gray_any(alt), alt);

        std::vector<vision::Candidate> want;
        Answer want_found;
        {
            SearchMode plain(true);
            want = vision::icon_candidates(screen.frame, images, Execution::Serial);
            EXPECT_EQ(describe(vision::icon_candidates(screen.frame, images, Execution::Parallel)), describe(want))
                << what;
            want_found = find(screen.frame, ref, alt, Execution::Parallel);
        }
        const auto chosen = vision::choose_candidate(want);
        EXPECT_EQ(want_found.line, chosen ? vision::icon_find_line(*chosen) + "\n" : "") << what;

        SearchMode current(false);
        for (const auto e : {Execution::Serial, Execution::Parallel}) {
            const auto got = vision::icon_candidates(screen.frame, images, e);
            EXPECT_EQ(got, want) << what << "\n" << describe(got) << "instead of\n" << describe(want);
            const Answer found = find(screen.frame, ref, alt, e);
            EXPECT_EQ(found.line, want_found.line) << what;
            EXPECT_EQ(found.at, want_found.at) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SameAnswers, ::testing::Range<size_t>(0, screens().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = std::to_string(info.param) + "_" + screens()[info.param].what;
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(SearchCorpus, CoversEveryKindOfScreen) {
    EXPECT_GE(screens().size(), 20u);
    for (const char* kind : {"found", "scaled", "turned", "inverted", "absent", "sibling"})
        EXPECT_TRUE(std::any_of(screens().begin(), screens().end(),
                                [&](const auto& s) { return s.what.rfind(kind, 0) == 0; }))
            << kind;
}

// Several threads searching at once: the pool is busy, so steps run inline.
TEST(SearchesAtOnce, AnswerAsOneAlone) {
    testsupport::ScopedCwd cwd{testsupport::source_dir()};
    struct Job {
        const cv::Mat* frame;
        std::string ref;
        Answer alone;
        std::optional<cv::Point> together;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < 8; ++i) {
        const auto& s = screens()[i];
        jobs.push_back({&s.frame, vision::image_path(s.searches.front().first + ".png"), {}, {}});
    }
    {
        SearchMode plain(true);
        for (auto& j : jobs) j.alone.at = vision::find_icon(*j.frame, j.ref);
    }
    SearchMode current(false);
    std::vector<std::thread> threads;
    for (auto& j : jobs) threads.emplace_back([&j] { j.together = vision::find_icon(*j.frame, j.ref); });
    for (auto& t : threads) t.join();
    for (const auto& j : jobs) EXPECT_EQ(j.together, j.alone.at) << j.ref;
}

// Reference files in a folder of their own.
class KeptReferences : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_{dir_.path()};
    SearchMode current_{false};

    void write(const std::string& file, const std::string& picture) {
        cv::imwrite((dir_ / file).string(), imagegen::draw_reference(picture));
    }
};

TEST_F(KeptReferences, AnUnchangedFileIsKeptAndAReplacedOneTakesEffectAtTheNextSearch) {
    const auto screen = imagegen::compose(201, imagegen::layout({{"back", 1.0}}, 201));
    const cv::Mat frame = vision::matching_frame(screen.image);

    write("ref.png", "back");
    const auto first = vision::load_reference("ref.png");
    EXPECT_EQ(vision::load_reference("ref.png"), first) << "the same bytes are kept";
    const auto at = vision::find_icon(frame, "ref.png");
    ASSERT_TRUE(at);
    EXPECT_LE(std::abs(at->x - screen.shown[0].centre().x), 2);

    write("ref.png", "help");  // not on the screen
    EXPECT_NE(vision::load_reference("ref.png"), first);
    EXPECT_FALSE(vision::find_icon(frame, "ref.png"));
    write("ref.png", "back");
    EXPECT_EQ(vision::find_icon(frame, "ref.png"), at);

    // The same bytes under another name: the line names the path searched for.
    write("copy.png", "back");
    EXPECT_EQ(vision::load_reference("copy.png"), vision::load_reference("ref.png"));
    testing::internal::CaptureStdout();
    vision::find_icon(frame, "copy.png", "", vision::kMinConfidence, true);
    EXPECT_EQ(testsupport::captured_stdout().rfind("[icon-find] copy.png -> ", 0), 0u);
}

TEST_F(KeptReferences, ARemovedOrSpoiltFileFailsWithItsPathEvenAfterItWasKept) {
    const cv::Mat frame = vision::matching_frame(imagegen::compose(202, {}).image);
    write("gone.png", "xclose");
    write("spoilt.png", "xclose");
    vision::find_icon(frame, "gone.png");
    vision::find_icon(frame, "spoilt.png");

    fs::remove(dir_ / "gone.png");
    testsupport::write_file(dir_ / "spoilt.png", "not a picture");
    const std::pair<const char*, const char*> cases[] = {
        {"gone.png", "gone.png"},
        {"spoilt.png", "The reference image spoilt.png is damaged or not an image file."},
    };
    for (const auto& [path, sentence] : cases) {
        try {
            vision::find_icon(frame, path);
            ADD_FAILURE() << path << " was searched";
        } catch (const core::OsError& e) {
            EXPECT_STREQ(e.what(), sentence);
        }
    }
}

// Changing OpenCV's thread count while another thread runs one of its parallel
// loops crashes; the count is set before main(), so no search changes it later.
TEST(OpenCvThreads, AreLimitedBeforeAnySearchRuns) { EXPECT_EQ(cv::getNumThreads(), vision::kOpenCvThreads); }

// A group whose steps wait until released; each tells which thread ran it.
class Blockers {
public:
    void add(vision::TaskGroup& group) {
        group.run([this] {
            std::unique_lock lock(m_);
            ++arrived_;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
        });
    }
    void wait_arrived(size_t n) {
        std::unique_lock lock(m_);
        ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; }));
    }
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    size_t arrived_ = 0;
    bool released_ = false;
};

TEST(TaskGroupPool, StepsRunOnTheCallingThreadOnlyWhileEveryPoolThreadIsBusy) {
    const auto caller = std::this_thread::get_id();
    // Idle pool: steps go to pool threads. Until the pool's threads have
    // started, a step may still run here; wait for that.
    {
        SearchMode current(false);
        std::thread::id ran_on = caller;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             ran_on == caller && std::chrono::steady_clock::now() < deadline;) {
            vision::TaskGroup group(Execution::Parallel);
            group.run([&] { ran_on = std::this_thread::get_id(); });
            group.wait();
        }
        EXPECT_NE(ran_on, caller);
    }

    Blockers blockers;
    vision::TaskGroup busy(Execution::Parallel);
    {
        SearchMode plain(true);  // queued whatever the pool does
        for (size_t i = 0; i < vision::pool_size(); ++i) blockers.add(busy);
        blockers.wait_arrived(vision::pool_size());
    }
    {
        // Every pool thread busy: run() runs the step before it returns; the
        // error of the earliest failing step still waits for wait().
        SearchMode current(false);
        vision::TaskGroup group(Execution::Parallel);
        std::vector<std::thread::id> ran_on;
        for (int i = 0; i < 3; ++i) group.run([&] { ran_on.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, caller));
        group.run([] { throw std::runtime_error("first"); });
        group.run([] { throw std::runtime_error("second"); });
        try {
            group.wait();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "first");
        }
    }
    bool ran = false;
    {
        // The plain search queues the step even now; it runs once a thread is free.
        SearchMode plain(true);
        vision::TaskGroup group(Execution::Parallel);
        group.run([&] { ran = true; });
        EXPECT_FALSE(ran);
        blockers.release();
        group.wait();
    }
    EXPECT_TRUE(ran);
    busy.wait();
}

}  // namespace
