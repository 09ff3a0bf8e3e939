#include "vision/ocr.h"

#include <QDir>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"

namespace vision {
namespace {

std::atomic<double>& timeout_value() {
    static std::atomic<double> v{kDefaultOcrTimeout};
    return v;
}

// Removes the files of one run however it ends.
struct RunFiles {
    std::filesystem::path input, output;
    ~RunFiles() {
        std::error_code ec;
        std::filesystem::remove(input, ec);
        std::filesystem::remove(output, ec);
    }
};

}  // namespace

double ocr_timeout() { return timeout_value().load(); }
void set_ocr_timeout(double seconds) { timeout_value().store(seconds); }

std::filesystem::path tessdata_dir() { return core::ocr_program().parent_path() / "tessdata"; }

std::vector<std::string> marches_ocr_config() {
    std::vector<std::string> words;
    std::error_code ec;
    if (std::filesystem::is_directory(tessdata_dir(), ec)) words = {"--tessdata-dir", tessdata_dir().string()};
    for (const char* w : {"--oem", "1", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789/"})
        words.emplace_back(w);
    return words;
}

std::vector<std::string> stamina_ocr_config() {
    return {"-c", "tessedit_char_whitelist=0123456789,/", "--oem", "3", "--psm", "6"};
}

std::string run_ocr(const cv::Mat& image, const std::vector<std::string>& config) {
    RunFiles files;
    {
        // A unique name that no other run (of any thread or process) can take.
        QTemporaryFile reserve(QDir::tempPath() + "/veradin-ocr-XXXXXX.png");
        reserve.setAutoRemove(false);
        if (!reserve.open()) throw core::OsError("Cannot create a temporary file in " + QDir::tempPath().toStdString(), EIO);
        files.input = std::filesystem::path(reserve.fileName().toStdString());
    }
    std::filesystem::path base = files.input;
    base.replace_extension();
    files.output = std::filesystem::path(base).concat(".txt");

    cv::Mat written = image;
    if (image.channels() == 3) cv::cvtColor(image, written, cv::COLOR_BGR2RGB);
    if (!cv::imwrite(files.input.string(), written))
        throw core::OsError("Cannot write " + files.input.string(), EIO);

    std::vector<std::string> args{files.input.string(), base.string()};
    args.insert(args.end(), config.begin(), config.end());
    args.emplace_back("txt");
    core::RunOptions options;
    options.timeout = ocr_timeout();
    // One thread per run: several emulators read counters at once, and the
    // program's own threads only spin against each other on so small an image.
    options.environment.emplace_back("OMP_THREAD_LIMIT", "1");
    const auto program = core::ocr_program();
    const auto result = core::run_program(program, args, options);
    if (result.exit_code != 0)
        throw core::ExternalProgramError(core::ExternalProgramError::Kind::NonZeroExit,
                                         "The OCR program " + program.string() + " ended with status " +
                                             std::to_string(result.exit_code) + ": " + result.err,
                                         result.exit_code, result.err);

    std::ifstream in(files.output, std::ios::binary);
    if (!in) throw core::OsError(files.output.string(), ENOENT);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vision
