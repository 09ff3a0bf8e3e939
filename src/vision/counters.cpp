#include "vision/counters.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/console.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "device/device.h"
#include "device/primitives.h"
#include "vision/frame.h"
#include "vision/ocr.h"

namespace vision {
namespace {

cv::Mat screenshot(device::Device& device) {
    return decode_screenshot(device::get_curr_device_screen_img_byte_array(device));
}

cv::Mat cut(const cv::Mat& image, const cv::Rect& region) {
    if ((region & cv::Rect(0, 0, image.cols, image.rows)) != region)
        throw core::RuntimeError("The screenshot (" + std::to_string(image.cols) + "x" +
                                 std::to_string(image.rows) + ") does not hold the counter region.");
    return image(region).clone();
}

// Debug pictures are for a person looking on; failing to write one is no error.
// Encoded here and written through a path object, so that no narrow file name
// reaches OpenCV.
bool write_quietly(const std::string& path, const cv::Mat& image) {
    const std::filesystem::path file = path_from_utf8(path);
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode(path_to_utf8(file.extension()), image, bytes)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// ['2', '5'] as a list of texts reads in the diagnostic output.
std::string parts_text(const std::vector<std::string>& parts) {
    std::string out = "[";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", '" : "'") + parts[i] + "'";
    return out + "]";
}

void say(const std::string& line) { core::say(line); }

}  // namespace

cv::Mat prepare_marches_image(const cv::Mat& screenshot) {
    cv::Mat gray, big, blurred, binary, bordered;
    cv::cvtColor(cut(screenshot, kMarchesRegion), gray, cv::COLOR_BGR2GRAY);
    cv::resize(gray, big, cv::Size(), 4, 4, cv::INTER_CUBIC);
    cv::GaussianBlur(big, blurred, cv::Size(3, 3), 0);
    cv::threshold(blurred, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (cv::mean(binary)[0] < 127) cv::bitwise_not(binary, binary);
    cv::copyMakeBorder(binary, bordered, 20, 20, 20, 20, cv::BORDER_CONSTANT, cv::Scalar(255));
    return bordered;
}

cv::Mat prepare_stamina_image(const cv::Mat& screenshot) {
    cv::Mat big, inverted, out;
    cv::resize(cut(screenshot, kStaminaRegion), big, cv::Size(), 3, 3, cv::INTER_CUBIC);
    cv::bitwise_not(big, inverted);
    cv::threshold(inverted, out, 30, 30, cv::THRESH_BINARY);
    return out;
}

Marches getmarches(device::Device& device, const core::LogFn& activity) {
    const cv::Mat prepared = prepare_marches_image(screenshot(device));
    const std::string text = trim(run_ocr(prepared, marches_ocr_config()));
    write_quietly("temp.jpg", prepared);
    bool parsed = false;
    const Marches m = parse_marches(text, &parsed);
    const auto parts = split_slashes(text);
    say(parts_text(parts));
    // The total as read, before a 0 is taken for 1.
    say(parsed ? std::string(1, parts[1][0]) : "Error in detecting marches number.");
    if (activity) activity(device.serial() + " - Marches currently in use: " + std::to_string(m.marches));
    return m;
}

int getap(device::Device& device, const core::LogFn& activity) {
    say("inside get ap");
    for (int timer = 0; timer < kStaminaAttempts && !core::stop_requested();) {
        const cv::Mat prepared = prepare_stamina_image(screenshot(device));
        const std::string text = run_ocr(prepared, stamina_ocr_config());
        write_quietly(image_path("ap.jpg"), prepared);
        if (const auto value = parse_stamina(text)) {
            if (activity) activity(device.serial() + " - Stamina: " + std::to_string(*value));
            return *value;
        }
        ++timer;
    }
    return 0;
}

bool getcoords(device::Device& device) {
    return write_quietly("coords.jpg", cut(screenshot(device), kGetCoordsRegion));
}

void savecoords(device::Device& device) {
    write_quietly(image_path("coords.png"), cut(screenshot(device), kSaveCoordsRegion));
}

}  // namespace vision
