#include "vision_test_support.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "core/paths.h"
#include "imagegen.h"
#include "support/testsupport.h"

namespace visiontest {

namespace fs = std::filesystem;

namespace {

fs::path debian_tessdata() {
    for (const auto& entry : fs::recursive_directory_iterator("/usr/share/tesseract-ocr"))
        if (entry.path().filename() == "eng.traineddata") return entry.path().parent_path();
    throw std::runtime_error("no eng.traineddata under /usr/share/tesseract-ocr");
}

}  // namespace

void use_real_ocr(const fs::path& dir, bool with_tessdata) {
    fs::create_directories(dir / "Tesseract-OCR");
    fs::create_symlink("/usr/bin/tesseract", dir / "Tesseract-OCR" / "tesseract");
    if (with_tessdata) fs::create_directory_symlink(debian_tessdata(), dir / "Tesseract-OCR" / "tessdata");
    core::set_ocr_program_from(dir);
}

void use_fake_ocr(const fs::path& dir, const std::string& body) {
    testsupport::write_script(dir / "Tesseract-OCR" / "tesseract", body);
    core::set_ocr_program_from(dir);
}

cv::Mat reference_gray(const std::string& name) {
    cv::Mat gray;
    cv::cvtColor(imagegen::draw_reference(name), gray, cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace visiontest
