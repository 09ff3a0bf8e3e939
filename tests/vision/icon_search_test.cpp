// The icon search on drawn screens: every reference is found where it is
// shown, at scales 0.8 to 1.2, and nowhere else; parallel and serial runs and
// several threads at once agree exactly.
#include <cmath>
#include <future>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision_test_support.h"

namespace {

using vision::Candidate;

const std::vector<std::string>& names() { return imagegen::reference_names(); }

// The references split over three screens, each picture at `scale`.
std::vector<imagegen::Screen> screens_at(double scale) {
    std::vector<imagegen::Screen> out;
    for (int part = 0; part < 3; ++part) {
        std::vector<std::pair<std::string, double>> pictures;
        // Steps of three deal the names out in turn: part 0 takes indices 0, 3, 6 and so on, part
        // 1 takes 1, 4, 7. Each index therefore lands on exactly one screen.
        for (size_t i = static_cast<size_t>(part); i < names().size(); i += 3) pictures.emplace_back(names()[i], scale);
        // Gives each scale and part its own repeatable seed: scale 0.8 and part 1 make 80 * 10 + 1
        // = 801. lround absorbs the binary error in products such as 1.1 * 100.
        const std::uint64_t seed = static_cast<std::uint64_t>(std::lround(scale * 100)) * 10 + static_cast<std::uint64_t>(part);
        out.push_back(imagegen::compose(seed, imagegen::layout(pictures, seed)));
    }
    return out;
}

// The committed reference images, as the routines name them.
class InRepository : public ::testing::Test {
protected:
    // The image paths are relative, so they resolve only while the current directory is the source
    // directory. That directory belongs to the whole process, threads included.
    testsupport::ScopedCwd cwd_{testsupport::source_dir()};
};

// Uses WithParamInterface because InRepository already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class FoundAtScale : public InRepository, public ::testing::WithParamInterface<double> {};

TEST_P(FoundAtScale, EveryReferenceWithinTwoPixelsOfItsCentre) {
    for (const auto& screen : screens_at(GetParam())) {
        const cv::Mat frame = vision::matching_frame(screen.image);
        for (const auto& shown : screen.shown) {
            const auto at = vision::find_icon(frame, vision::image_path(shown.name + ".png"));
            // Has to be an assertion, since the next lines dereference the point. The first miss
            // ends the test for this scale, leaving the remaining pictures untried.
            ASSERT_TRUE(at) << shown.name << " at scale " << GetParam();
            EXPECT_LE(std::abs(at->x - shown.centre().x), 2) << shown.name << " at " << *at << " not " << shown.centre();
            EXPECT_LE(std::abs(at->y - shown.centre().y), 2) << shown.name << " at " << *at << " not " << shown.centre();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, FoundAtScale, ::testing::Values(0.8, 0.9, 1.0, 1.1, 1.2));

class NotFound : public InRepository, public ::testing::WithParamInterface<int> {};

// Each third of the references is absent from two of the three screens.
TEST_P(NotFound, ReferencesAbsentFromAScreenAreNotFoundOnIt) {
    const auto screens = screens_at(1.0);
    // The parameter indexes the three screens directly, so the values instantiated below must stay
    // within 0 to 2.
    const auto& screen = screens[static_cast<size_t>(GetParam())];
    const cv::Mat frame = vision::matching_frame(screen.image);
    for (const auto& name : names()) {
        const bool shown = std::any_of(screen.shown.begin(), screen.shown.end(),
                                       [&](const imagegen::Placed& p) { return p.name == name; });
        if (!shown) {
            EXPECT_FALSE(vision::find_icon(frame, vision::image_path(name + ".png"))) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, NotFound, ::testing::Values(0, 1, 2));

// For each wanted picture, a screen is drawn with its siblings only, each at full and at 0.9 size.
// A group of three thus gives four pictures, none of them the wanted one, and any answer is a
// mistake.
TEST_F(InRepository, SiblingsAreNotTakenForEachOther) {
    for (const auto& group : imagegen::sibling_groups())
        for (const auto& wanted : group) {
            std::vector<std::pair<std::string, double>> others;
            for (const auto& n : group)
                if (n != wanted) {
                    others.emplace_back(n, 1.0);
                    others.emplace_back(n, 0.9);
                }
            const auto screen = imagegen::compose(31, imagegen::layout(others, 31));
            EXPECT_FALSE(vision::find_icon(vision::matching_frame(screen.image), vision::image_path(wanted + ".png")))
                << wanted;
        }
}

TEST_F(InRepository, NothingIsFoundOnABareScreen) {
    const auto screen = imagegen::compose(41, {});
    const cv::Mat frame = vision::matching_frame(screen.image);
    for (const auto& name : names()) EXPECT_FALSE(vision::find_icon(frame, vision::image_path(name + ".png"))) << name;
}

// Rank of a pass in the candidate list.
int pass_rank(const Candidate& c) {
    // at() throws for an algorithm missing from this map, so a new pass must be given its rank
    // here before the order test can run.
    static const std::map<std::string, int> rank{{"ORB", 0}, {"AKAZE", 1}, {"ROT-TPL", 2}, {"NCC", 3}};
    return rank.at(*c.info.text("algo"));
}

TEST(IconCandidates, ParallelRunAnswersTheSerialListInPassOrder) {
    const auto screen = imagegen::compose(
        51, imagegen::layout({{"claimbutton", 1.0}, {"claimall", 1.1}, {"departbutton", 0.9}, {"back", 1.2}}, 51));
    const cv::Mat frame = vision::matching_frame(screen.image);
    // The searches cover two different references, a single one, the same picture under two names,
    // and one that is not drawn on the screen.
    const std::vector<vision::ReferenceImages> searches{
        {{visiontest::reference_gray("claimbutton"), "claimbutton"}, {visiontest::reference_gray("claimall"), "claimall"}},
        {{visiontest::reference_gray("departbutton"), "departbutton"}},
        {{visiontest::reference_gray("back"), "back"}, {visiontest::reference_gray("back"), "back-again"}},
        {{visiontest::reference_gray("chests"), "chests"}},
    };
    for (const auto& images : searches) {
        const auto serial = vision::icon_candidates(frame, images, vision::Execution::Serial);
        const auto parallel = vision::icon_candidates(frame, images, vision::Execution::Parallel);
        // Once the lists are known to be equal, checking the order of the serial one covers both.
        ASSERT_EQ(parallel, serial) << images[0].second;

        // ORB, AKAZE, edges, correlation; the reference before the alternative
        // within a pass; smaller correlation scales first.
        for (size_t i = 1; i < serial.size(); ++i) {
            const auto& a = serial[i - 1];
            const auto& b = serial[i];
            ASSERT_LE(pass_rank(a), pass_rank(b));
            // A new pass starts again with the first reference, so sources and scales are compared
            // only between neighbours of the same pass.
            if (pass_rank(a) != pass_rank(b)) continue;
            // Ranks the first image 0 and anything else 1, which is enough while no search holds
            // more than two images.
            const auto src = [&](const Candidate& c) { return c.source == images[0].second ? 0 : 1; };
            ASSERT_LE(src(a), src(b));
            if (pass_rank(a) == 3 && src(a) == src(b)) {
                // Strictly less, so one picture may give no two correlation candidates at the same
                // scale.
                ASSERT_LT(*a.info.number("scale"), *b.info.number("scale"));
            }
        }
    }
    // The shown ones are found by more than one pass, with the alternative as well.
    const auto both = vision::icon_candidates(frame, searches[2]);
    // The second picture is identical to the first, so this fails if repeated pictures are merged
    // or the search stops after the first reference.
    EXPECT_TRUE(std::any_of(both.begin(), both.end(), [](const Candidate& c) { return c.source == "back-again"; }));
}

TEST_F(InRepository, SeveralThreadsSearchingAtOnceGetTheResultsOfOne) {
    const auto screens = screens_at(1.0);
    // Copying a cv::Mat copies the header and shares the pixels, so the four searches on a screen
    // read the same buffer at the same time.
    struct Search {
        cv::Mat frame;
        std::string path;
    };
    std::vector<Search> searches;
    for (const auto& s : screens) {
        const cv::Mat frame = vision::matching_frame(s.image);
        for (const auto& name : {"claimbutton", "back", "help", "alliance"})
            searches.push_back({frame, vision::image_path(std::string(name) + ".png")});
    }
    // The answers to compare with are collected before any thread starts. Searches without a
    // result count too: no value must again give no value.
    std::vector<std::optional<cv::Point>> alone;
    for (const auto& s : searches) alone.push_back(vision::find_icon(s.frame, s.path));

    std::vector<std::future<std::optional<cv::Point>>> together;
    // launch::async is needed, as the default policy may put each search off until get() and run
    // them one by one. The lambda refers to the element inside `searches`, so that vector must not
    // grow or go away while the threads run.
    for (const auto& s : searches)
        together.push_back(std::async(std::launch::async, [&s] { return vision::find_icon(s.frame, s.path); }));
    for (size_t i = 0; i < searches.size(); ++i) EXPECT_EQ(together[i].get(), alone[i]) << searches[i].path;
}

TEST_F(InRepository, DebugLineNamesTheChosenCandidateWhetherOrNotItIsAnswered) {
    const auto screen = imagegen::compose(61, imagegen::layout({{"xclose", 1.0}}, 61));
    const cv::Mat frame = vision::matching_frame(screen.image);
    const std::string path = vision::image_path("xclose.png");
    // The path is passed as the source label too, since the debug line starts with it and
    // find_icon is expected to write the same line.
    const auto chosen = vision::choose_candidate(vision::icon_candidates(frame, {{vision::_load_gray_any(path), path}}));
    ASSERT_TRUE(chosen);
    const std::string line = vision::icon_find_line(*chosen) + "\n";
    EXPECT_EQ(line.rfind("[icon-find] " + path + " -> {'algo': ", 0), 0u) << line;

    // Required confidence equal to the chosen one: answered.
    testing::internal::CaptureStdout();
    // The bound is inclusive: a confidence equal to the required one is answered.
    EXPECT_EQ(vision::find_icon(frame, path, "", chosen->confidence, true), chosen->centre());
    // GoogleTest captures stdout once at a time, so each capture has to be read before the next
    // one begins.
    EXPECT_EQ(testsupport::captured_stdout(), line);
    // Just above it: no value, but the line is still written.
    testing::internal::CaptureStdout();
    // nextafter gives the next double above the chosen confidence, the smallest raise that can
    // turn the candidate down.
    EXPECT_FALSE(vision::find_icon(frame, path, "", std::nextafter(chosen->confidence, 2.0), true));
    EXPECT_EQ(testsupport::captured_stdout(), line);
    // Debug off: nothing written.
    testing::internal::CaptureStdout();
    vision::find_icon(frame, path);
    EXPECT_EQ(testsupport::captured_stdout(), "");
}

TEST_F(InRepository, NoCandidateMeansNoValueAndNoLine) {
    // The Mat constructor takes rows first, so this is 960 high and 540 wide. A flat frame offers
    // no corners, edges or contrast to match. With a required confidence of 0.0, the missing value
    // and the missing line together point to an empty candidate list rather than a rejected
    // candidate.
    const cv::Mat uniform(960, 540, CV_8U, cv::Scalar(0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vision::find_icon(uniform, vision::image_path("claimall.png"), "", 0.0, true));
    EXPECT_EQ(testsupport::captured_stdout(), "");
}

}  // namespace

namespace {

TEST(ProbeFindIcon, PrintsTheLineAndTheCentreOrNothing) {
    testsupport::TempDir dir;
    // The probe runs in the temporary directory, so the relative image paths need a copy there.
    // Without the recursive option, copy takes the files directly inside "images" and leaves out
    // subdirectories.
    std::filesystem::copy(testsupport::source_dir() / "images", dir / "images");
    const auto screen = imagegen::compose(71, imagegen::layout({{"claimbutton", 0.9}, {"back", 1.0}}, 71));
    testsupport::write_file(dir / "screen.png", imagegen::encode_png(screen.image));
    const auto probe = testsupport::binary("veradin-probe");

    const auto found = testsupport::run(probe, {"find-icon", "screen.png", vision::image_path("back.png")}, dir.path());
    EXPECT_EQ(found.exit_code, 0) << found.err;
    // Index 1 is "back", the second picture passed to layout; this relies on the order being kept
    // in `shown`.
    const auto c = screen.shown[1].centre();
    // The search starts at size - 2 to step over the final newline. In "a\n5 6\n" it finds the
    // newline at index 1 and takes "5 6\n" from index 2. With a single line, npos + 1 wraps to 0
    // and the whole output is taken.
    const std::string last = found.out.substr(found.out.rfind('\n', found.out.size() - 2) + 1);
    EXPECT_EQ(found.out.rfind("[icon-find] " + vision::image_path("back.png") + " -> {", 0), 0u) << found.out;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%d %d", &x, &y), 2) << found.out;
    EXPECT_LE(std::abs(x - c.x), 2);
    EXPECT_LE(std::abs(y - c.y), 2);

    // --repeat: the same lines, then the median times of the repeated searches.
    const auto timed =
        testsupport::run(probe, {"find-icon", "screen.png", vision::image_path("back.png"), "--repeat", "3"}, dir.path());
    EXPECT_EQ(timed.exit_code, 0) << timed.err;
    // Must hold before the next line cuts the output at that length; the prefix also shows that
    // repeating does not print the result again.
    ASSERT_EQ(timed.out.rfind(found.out, 0), 0u) << timed.out;
    const std::string times = timed.out.substr(found.out.size());
    double wall = 0, cpu = 0;
    char end = 0;
    // The trailing %c reads the character right after the second number, so a count of 3 and a
    // newline in `end` rule out a unit or other text behind it.
    EXPECT_EQ(std::sscanf(times.c_str(), "median_ms=%lf cpu_ms=%lf%c", &wall, &cpu, &end), 3) << times;
    EXPECT_EQ(end, '\n');
    EXPECT_GT(wall, 0);
    EXPECT_GT(cpu, 0);
    // Zero, a word and a number with a tail are refused with exit code 2, distinct from the 1 for
    // an icon that is not found.
    for (const char* bad : {"0", "x", "2x"})
        EXPECT_EQ(testsupport::run(probe, {"find-icon", "screen.png", vision::image_path("back.png"), "--repeat", bad},
                                   dir.path())
                      .exit_code,
                  2)
            << bad;

    const auto absent = testsupport::run(probe, {"find-icon", "screen.png", vision::image_path("chests.png")}, dir.path());
    // No centre; at most the line of a candidate below the required confidence.
    EXPECT_EQ(absent.exit_code, 1);
    // Empty output passes too, as the loop then has no line to check. A line with a centre would
    // fail the prefix test.
    std::istringstream lines(absent.out);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("[icon-find] ", 0), 0u) << line;
    const auto absent_timed = testsupport::run(
        probe, {"find-icon", "screen.png", vision::image_path("chests.png"), "--repeat", "1"}, dir.path());
    EXPECT_EQ(absent_timed.exit_code, 1);
    // The times are printed even when nothing was found, directly after the same output as the
    // plain run.
    EXPECT_EQ(absent_timed.out.rfind(absent.out + "median_ms=", 0), 0u) << absent_timed.out;
}

}  // namespace
