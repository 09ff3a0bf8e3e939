// Counter reading: the parsing rules, the real OCR program on drawn counters,
// and a fake one for the command line, failures and a hang.
#include <filesystem>
#include <fstream>

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/counters.h"
#include "vision/frame.h"
#include "vision/ocr.h"
#include "vision_test_support.h"

namespace {

namespace fs = std::filesystem;
using vision::Marches;

// Digits before the slash give the marches in use, and only the single character after it gives
// the total, so "3/10" has a total of 1. A blank may stand before the slash ("4 /5") but not after
// it ("4/ 5"). A total of 0 is answered as 1 and still counts as parsed. Text that does not fit,
// or a number too large such as 99999999999, gives {0, 1} with the flag false.
TEST(CounterText, MarchesTable) {
    const struct {
        const char* text;
        Marches m;
        bool parsed;
    } cases[] = {
        {"2/5", {2, 5}, true},     {"3/10", {3, 1}, true},   {"0/0", {0, 1}, true},    {"4/", {0, 1}, false},
        {"4 /5", {4, 5}, true},    {"4/ 5", {0, 1}, false},  {"45", {0, 1}, false},    {"", {0, 1}, false},
        {"/5", {0, 1}, false},     {"x/5", {0, 1}, false},   {"+3/4", {3, 4}, true},   {"1/2/3", {1, 2}, true},
        {" 7 /9x", {7, 9}, true},  {"99999999999/5", {0, 1}, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a parser that never writes it fails the
        // case.
        bool parsed = !c.parsed;
        EXPECT_EQ(vision::parse_marches(c.text, &parsed), c.m) << '"' << c.text << '"';
        EXPECT_EQ(parsed, c.parsed) << '"' << c.text << '"';
    }
}

// Commas, points, quotes and inner blanks drop out of the number: "1.234/5" gives 1234 and "4 2/"
// gives 42. What follows the digits matters too: "85\n" is read as 85, while "1,234" with nothing
// after it and "85\n100" give no value.
TEST(CounterText, StaminaTable) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"1,234/5000", 1234}, {"85 100", 85},  {"85\n", 85},        {"8]120", 8},      {"/120", std::nullopt},
        {"85\n\f", 85},       {"1.234/5", 1234}, {"'12 '/3", 12},   {"", std::nullopt}, {"85\n100", std::nullopt},
        {"1,234", std::nullopt}, {"-5", -5},   {" 42 ", std::nullopt},        {"4 2/", 42},      {"abc 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vision::parse_stamina(c.text), c.value) << '"' << c.text << '"';
}

// A working folder as the program sees it, with the images folder for debug pictures.
class CounterRun : public ::testing::Test {
protected:
    // The members are built before this runs, so the images folder is created inside the folder
    // that is already the working one.
    void SetUp() override {
        fs::create_directory(dir_ / "images");
        core::reset_run_state_for_tests();
    }
    // A test may leave the stop flag set; resetting here keeps it from reaching the next test in
    // the process.
    void TearDown() override { core::reset_run_state_for_tests(); }

    // The background seed is fixed, so two calls with the same texts draw the same picture.
    // CommandLineOfBothCounters relies on this when it prepares the expected image from a second
    // call.
    static std::string screen(const std::string& marches, const std::string& stamina) {
        cv::Mat s = imagegen::busy_background(3);
        imagegen::draw_hud(s, marches, stamina);
        return imagegen::encode_png(s);
    }

    // The function holds a pointer to the fixture and must not be called after the test has ended.
    core::LogFn logger() {
        return [this](const std::string& line) { log_.push_back(line); };
    }

    testsupport::TempDir dir_;
    // Must stay below dir_: its initialiser uses dir_.path(), and it is destroyed before the
    // folder is.
    testsupport::ScopedCwd cwd_{dir_.path()};
    std::vector<std::string> log_;
};

TEST_F(CounterRun, RealOcrReadsDrawnCounters) {
    visiontest::use_real_ocr(dir_.path());
    visiontest::ScreenDevice device(screen("2/5", "1,234/5000"));
    EXPECT_EQ(vision::getmarches(device, logger()), (Marches{2, 5}));
    EXPECT_EQ(vision::getap(device, logger()), 1234);
    EXPECT_EQ(log_, (std::vector<std::string>{"emulator-5554 - Marches currently in use: 2",
                                              "emulator-5554 - Stamina: 1234"}));
    EXPECT_TRUE(fs::exists("temp.jpg"));
    // The marches region is 37 x 15 pixels; four times larger with a border of 20 on each side
    // makes 37 * 4 + 40 = 188 by 15 * 4 + 40 = 100.
    EXPECT_EQ(cv::imread("temp.jpg", cv::IMREAD_UNCHANGED).size(), cv::Size(188, 100));
    // The stamina region of 35 x 13 pixels, three times larger and without a border, makes 105 x
    // 39.
    EXPECT_EQ(cv::imread(vision::image_path("ap.jpg")).size(), cv::Size(105, 39));
}

TEST_F(CounterRun, RealOcrTableOfCounters) {
    visiontest::use_real_ocr(dir_.path());
    const struct {
        const char* marches;
        Marches m;
        const char* stamina;
        int ap;
    } cases[] = {
        {"0/3", {0, 3}, "85/100", 85},
        {"3/10", {3, 1}, "120/120", 120},  // only the total's first digit counts
        {"4/5", {4, 5}, "7/100", 7},
        {"1/1", {1, 1}, "2,345/6000", 2345},
    };
    for (const auto& c : cases) {
        visiontest::ScreenDevice device(screen(c.marches, c.stamina));
        EXPECT_EQ(vision::getmarches(device, nullptr), c.m) << c.marches;
        EXPECT_EQ(vision::getap(device, nullptr), c.ap) << c.stamina;
    }
}

// No file carries the image or the text: nothing is created in the temporary
// folder, here under a name that narrow Windows calls cannot open. The working
// folder (and so the OCR program and its language data) lies under such a name too.
TEST(CounterFiles, CountersAreReadWithoutAnyTemporaryFile) {
    testsupport::TempDir top;
    const fs::path odd = top / fs::path(u8"Café 漢字");
    fs::create_directories(odd / "work" / "images");
    fs::create_directories(odd / "tmp");
    testsupport::ScopedCwd cwd(odd / "work");
    testsupport::ScopedEnv env("TMPDIR", (odd / "tmp").string());
    // Qt takes its temporary folder from TMPDIR. If it looked elsewhere, the watch below would see
    // nothing and the test would pass without proving anything.
    ASSERT_EQ(QDir::tempPath().toStdString(), (odd / "tmp").string());
    visiontest::use_real_ocr(odd / "work");
    core::reset_run_state_for_tests();
    cv::Mat s = imagegen::busy_background(3);
    imagegen::draw_hud(s, "2/5", "1,234/5000");
    visiontest::ScreenDevice device(imagegen::encode_png(s));

    // Non-blocking, so that the read further down returns -1 at once when no event is queued
    // instead of waiting for one.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after all preparation, so only the two counter readings can cause events.
    // Events stay queued, so even a file deleted again straight away is noticed.
    ASSERT_GE(inotify_add_watch(watch, (odd / "tmp").c_str(), IN_CREATE | IN_MOVED_TO), 0);
    EXPECT_EQ(vision::getmarches(device, nullptr), (Marches{2, 5}));
    EXPECT_EQ(vision::getap(device, nullptr), 1234);
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    close(watch);
    EXPECT_EQ(n, -1) << "a file was created: "
                     << (n > 0 ? reinterpret_cast<const inotify_event*>(events)->name : "");
    core::reset_run_state_for_tests();
}

TEST_F(CounterRun, WithoutTheTessdataFolderTheProgramsOwnDataIsUsed) {
    visiontest::use_real_ocr(dir_.path(), false);
    // With the folder present the list starts with --tessdata-dir, as CommandLineOfBothCounters
    // shows; without it that pair is left out and --oem comes first.
    EXPECT_EQ(vision::marches_ocr_config().front(), "--oem");
    visiontest::ScreenDevice device(screen("2/5", "85/100"));
    EXPECT_EQ(vision::getmarches(device, nullptr), (Marches{2, 5}));
}

// The fake program writes its arguments, one a line, to args.txt, its standard
// input to input.png, and `text` to its standard output.
std::string recording_ocr(const std::string& text, const std::string& tail = "") {
    // The script finds the working folder as the parent of its own folder. `text` is the format
    // string of the shell's printf inside single quotes: "\\n" in C++ arrives as a newline, but a
    // quote or a percent sign would not come through as written. `tail` is further shell code, run
    // after the answer is printed.
    return "for a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/../args.txt\"\n"
           "cat > \"$(dirname \"$0\")/../input.png\"\n"
           "printf '" + text + "'\n" + tail;
}

// A missing file gives an empty list, so callers see a wrong count rather than an error.
std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(CounterRun, CommandLineOfBothCounters) {
    visiontest::use_fake_ocr(dir_.path(), recording_ocr("2/5\\n\\f"));
    // Needs the Tesseract-OCR folder to exist already, since create_directory makes no parents,
    // and must come before the reading for --tessdata-dir to be passed.
    fs::create_directory(dir_ / "Tesseract-OCR" / "tessdata");
    visiontest::ScreenDevice device(screen("2/5", "85/100"));

    EXPECT_EQ(vision::getmarches(device, nullptr), (Marches{2, 5}));
    // The image on standard input, the text on standard output.
    auto args = lines_of(dir_ / "args.txt");
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[0], "stdin");
    EXPECT_EQ(args[1], "stdout");
    EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
              (std::vector<std::string>{"--tessdata-dir", (dir_ / "Tesseract-OCR" / "tessdata").string(), "--oem",
                                        "1", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789/", "txt"}));
    // The program got the prepared grey image.
    const cv::Mat sent = cv::imread((dir_ / "input.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(sent.channels(), 1);
    EXPECT_EQ(sent.size(), cv::Size(188, 100));

    // The fake still answers "2/5", which as stamina reads 2. This run overwrites args.txt and
    // input.png with its own.
    EXPECT_EQ(vision::getap(device, nullptr), 2);
    args = lines_of(dir_ / "args.txt");
    // Stamina gets no --tessdata-dir although the folder exists, and its whitelist also allows the
    // comma.
    EXPECT_EQ(args, (std::vector<std::string>{"stdin", "stdout", "-c", "tessedit_char_whitelist=0123456789,/",
                                              "--oem", "3", "--psm", "6", "txt"}));
    // Three channels, red and blue exchanged: the stored image read as RGB.
    const cv::Mat prepared = vision::prepare_stamina_image(vision::decode_screenshot(screen("2/5", "85/100")));
    const cv::Mat got = cv::imread((dir_ / "input.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(got.channels(), 3);
    cv::Mat swapped;
    cv::cvtColor(prepared, swapped, cv::COLOR_BGR2RGB);
    EXPECT_EQ(cv::norm(got, swapped, cv::NORM_INF), 0);
}

TEST_F(CounterRun, UnreadableMarchesAreOneFreeMarch) {
    visiontest::use_fake_ocr(dir_.path(), recording_ocr("garbage"));
    visiontest::ScreenDevice device(screen("2/5", "85/100"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(vision::getmarches(device, logger()), (Marches{0, 1}));
    EXPECT_NE(testsupport::captured_stdout().find("Error in detecting marches number."), std::string::npos);
    EXPECT_EQ(log_, (std::vector<std::string>{"emulator-5554 - Marches currently in use: 0"}));
}

TEST_F(CounterRun, StaminaGivesUpAfterFiveFailedAttempts) {
    // "/120" has no digits before the slash, so each attempt fails to parse. The tail appends one
    // line a run, which counts the runs where args.txt keeps just the last.
    visiontest::use_fake_ocr(dir_.path(), recording_ocr("/120", "echo run >> \"$(dirname \"$0\")/../runs.txt\"\n"));
    visiontest::ScreenDevice device(screen("2/5", "85/100"));
    EXPECT_EQ(vision::getap(device, logger()), 0);
    EXPECT_EQ(device.screenshots, 5);
    EXPECT_EQ(lines_of(dir_ / "runs.txt").size(), 5u);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(fs::exists(vision::image_path("ap.jpg")));
}

TEST_F(CounterRun, StaminaWithTheStopFlagSetTakesNoScreenshot) {
    visiontest::use_fake_ocr(dir_.path(), recording_ocr("85"));
    visiontest::ScreenDevice device(screen("2/5", "85/100"));
    // The fake would answer 85, so a result of 0 shows that the flag ended the reading before any
    // attempt.
    core::stop_key = true;
    EXPECT_EQ(vision::getap(device, logger()), 0);
    EXPECT_EQ(device.screenshots, 0);
}

TEST_F(CounterRun, OcrFailuresReachTheCaller) {
    visiontest::ScreenDevice device(screen("2/5", "85/100"));

    visiontest::use_fake_ocr(dir_.path(), "echo 'bad model' >&2\nexit 3\n");
    try {
        vision::getmarches(device, nullptr);
        FAIL() << "no error";
    } catch (const core::ExternalProgramError& e) {
        EXPECT_FALSE(e.timed_out());
        EXPECT_EQ(e.exit_code(), 3);
        EXPECT_NE(std::string(e.what()).find("bad model"), std::string::npos) << e.what();
    }
    // A program that fails raises an error here, whereas text that cannot be read ends as 0 after
    // five attempts.
    EXPECT_THROW(vision::getap(device, nullptr), core::ExternalProgramError);

    // A hang is killed at the bound.
    vision::set_ocr_timeout(1.0);
    // exec puts sleep in the place of the shell, so the kill hits the sleeping process itself and
    // not just a parent of it.
    visiontest::use_fake_ocr(dir_.path(), "exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    try {
        vision::getap(device, nullptr);
        FAIL() << "no error";
    } catch (const core::ExternalProgramError& e) {
        EXPECT_TRUE(e.timed_out());
    }
    // Ten seconds lies well between the bound of 1 s and the sleep of 30 s: passing means the
    // program was cut short, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // No program at all.
    core::set_ocr_program_from(dir_ / "nowhere");
    // A program that cannot be started is reported as OsError, not as the ExternalProgramError of
    // one that ran and failed.
    EXPECT_THROW(vision::getmarches(device, nullptr), core::OsError);
}

TEST_F(CounterRun, CoordinateCutOuts) {
    visiontest::ScreenDevice device(screen("2/5", "85/100"));
    EXPECT_TRUE(vision::getcoords(device));
    EXPECT_EQ(cv::imread("coords.jpg").size(), cv::Size(140, 13));
    vision::savecoords(device);
    EXPECT_EQ(cv::imread(vision::image_path("coords.png")).size(), cv::Size(130, 10));
    // No images folder: nothing written, no error.
    fs::remove_all(dir_ / "images");
    EXPECT_NO_THROW(vision::savecoords(device));
}

TEST_F(CounterRun, AScreenshotTooSmallForTheRegionFails) {
    // The marches region starts at x 155, y 136, wholly outside a picture of 100 x 100.
    visiontest::ScreenDevice device(imagegen::encode_png(cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 0))));
    EXPECT_THROW(vision::getmarches(device, nullptr), core::RuntimeError);
}

}  // namespace
