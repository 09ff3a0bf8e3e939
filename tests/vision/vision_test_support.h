#pragma once
// Helpers of the vision suites: a device that answers a fixed screenshot, and
// working folders whose Tesseract-OCR leads to the real or a fake program.
#include <atomic>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "device/device.h"

namespace visiontest {

// Answers the same PNG to every screenshot and counts them.
class ScreenDevice : public device::Device {
public:
    explicit ScreenDevice(std::string png, std::string serial = "emulator-5554")
        : png_(std::move(png)), serial_(std::move(serial)) {}
    std::string serial() const override { return serial_; }
    std::string shell(const std::string&) override { return {}; }
    std::string screencap() override {
        ++screenshots;
        return png_;
    }
    std::atomic<int> screenshots{0};

private:
    std::string png_;
    std::string serial_;
};

// dir/Tesseract-OCR/tesseract leads to Debian's program and, with
// `with_tessdata`, dir/Tesseract-OCR/tessdata to its language data (as the
// run script prepares a working folder); the OCR program is then fixed there.
void use_real_ocr(const std::filesystem::path& dir, bool with_tessdata = true);

// dir/Tesseract-OCR/tesseract is a shell script with `body`; the OCR program is fixed there.
void use_fake_ocr(const std::filesystem::path& dir, const std::string& body);

// The grey image of a reference picture as drawn.
cv::Mat reference_gray(const std::string& name);

}  // namespace visiontest
