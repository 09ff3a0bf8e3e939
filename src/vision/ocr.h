#pragma once
// One run of the OCR program on an image: the image goes to the program's
// standard input as PNG bytes and its text comes back on standard output, so
// no file is written (a temporary folder whose name the narrow calls of
// OpenCV or the program could not open costs nothing).
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace vision {

// Bound of one OCR run in seconds; a run that takes longer is killed and
// becomes an external-program error. A model load takes well under a second.
inline constexpr double kDefaultOcrTimeout = 20.0;
double ocr_timeout();
void set_ocr_timeout(double seconds);  // tests

// Words of the marches configuration: the language data folder beside the OCR
// program when that folder exists (otherwise the program's own data), LSTM
// engine, one text line, digits and "/".
std::vector<std::string> marches_ocr_config();
// Words of the stamina configuration: digits, "," and "/", default engine, one block.
std::vector<std::string> stamina_ocr_config();

// The language data folder named on the marches command line: "tessdata" beside the OCR program.
std::filesystem::path tessdata_dir();

// Runs core::ocr_program() as: stdin stdout CONFIG... txt, with the image as
// PNG on standard input, and answers the text it wrote (UTF-8, as it stands).
// A one-channel image is sent as grey; a three-channel image is sent with its
// stored channels taken as red, green, blue. Throws core::OsError when the
// program cannot be started and core::ExternalProgramError for a non-zero exit
// status (with the status and its error output) or a run past the bound.
std::string run_ocr(const cv::Mat& image, const std::vector<std::string>& config);

}  // namespace vision
