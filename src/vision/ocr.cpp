#include "vision/ocr.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"
#include "vision/frame.h"

namespace vision {
namespace {

std::atomic<double>& timeout_value() {
    static std::atomic<double> v{kDefaultOcrTimeout};
    return v;
}

// On Windows the program's standard output is in text mode, which writes each
// "\n" as "\r\n"; the text answered is the one it would write to a file.
#ifdef _WIN32
constexpr bool kTextModeOutput = true;
#else
constexpr bool kTextModeOutput = false;
#endif

std::string without_carriage_returns(const std::string& out) {
    std::string text;
    text.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != '\r' || i + 1 == out.size() || out[i + 1] != '\n') text += out[i];
    return text;
}

}  // namespace

double ocr_timeout() { return timeout_value().load(); }
void set_ocr_timeout(double seconds) { timeout_value().store(seconds); }

std::filesystem::path tessdata_dir() { return core::ocr_program().parent_path() / "tessdata"; }

std::vector<std::string> marches_ocr_config() {
    std::vector<std::string> words;
    std::error_code ec;
    if (std::filesystem::is_directory(tessdata_dir(), ec)) words = {"--tessdata-dir", path_to_utf8(tessdata_dir())};
    for (const char* w : {"--oem", "1", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789/"})
        words.emplace_back(w);
    return words;
}

std::vector<std::string> stamina_ocr_config() {
    return {"-c", "tessedit_char_whitelist=0123456789,/", "--oem", "3", "--psm", "6"};
}

std::string run_ocr(const cv::Mat& image, const std::vector<std::string>& config) {
    cv::Mat sent = image;
    if (image.channels() == 3) cv::cvtColor(image, sent, cv::COLOR_BGR2RGB);
    std::vector<uchar> png;
    if (!cv::imencode(".png", sent, png)) throw core::OsError("Cannot encode the counter image as PNG", EIO);

    std::vector<std::string> args{"stdin", "stdout"};
    args.insert(args.end(), config.begin(), config.end());
    args.emplace_back("txt");
    core::RunOptions options;
    options.timeout = ocr_timeout();
    options.input.assign(png.begin(), png.end());
    // One thread per run: several emulators read counters at once, and the
    // program's own threads only spin against each other on so small an image.
    options.environment.emplace_back("OMP_THREAD_LIMIT", "1");
    const auto program = core::ocr_program();
    auto result = core::run_program(program, args, options);
    if (result.exit_code != 0)
        throw core::ExternalProgramError(core::ExternalProgramError::Kind::NonZeroExit,
                                         "The OCR program " + path_to_utf8(program) + " ended with status " +
                                             std::to_string(result.exit_code) + ": " + result.err,
                                         result.exit_code, result.err);
    return kTextModeOutput ? without_carriage_returns(result.out) : std::move(result.out);
}

}  // namespace vision
