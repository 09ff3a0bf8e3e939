#pragma once
// Reading the march and stamina counters off a fresh screenshot with the OCR
// program, and saving cut-outs of the map-coordinates read-out.
#include <string>

#include <opencv2/core.hpp>

#include "core/types.h"
#include "vision/counter_text.h"

namespace device {
class Device;
}

namespace vision {

// Screen regions (x, y, width, height; both ends of each range included).
inline const cv::Rect kMarchesRegion{155, 136, 37, 15};
inline const cv::Rect kStaminaRegion{25, 77, 35, 13};
inline const cv::Rect kGetCoordsRegion{250, 11, 140, 13};
inline const cv::Rect kSaveCoordsRegion{221, 12, 130, 10};

// Failed stamina attempts before the reading gives 0.
inline constexpr int kStaminaAttempts = 5;

// The cut-outs prepared for recognition.
// Marches: grey, 4x bicubic, 3x3 blur, Otsu, dark digits on light, 20 px white border (188 x 100).
cv::Mat prepare_marches_image(const cv::Mat& screenshot);
// Stamina: colour, 3x bicubic, inverted, each channel 30 above 30 and 0 otherwise (105 x 39).
cv::Mat prepare_stamina_image(const cv::Mat& screenshot);

// Marches in use and in total from one screenshot; logs
// "<serial> - Marches currently in use: <n>". Writes "temp.jpg". Errors of the
// screenshot and of the OCR program reach the caller.
Marches getmarches(device::Device& device, const core::LogFn& activity);

// Stamina, with up to five attempts on fresh screenshots; 0 when none can be
// read or when the stop flag is set. Logs "<serial> - Stamina: <n>" and writes
// "images/ap.jpg" at every attempt that got a text.
int getap(device::Device& device, const core::LogFn& activity);

// Cut-outs of the coordinates read-out: "coords.jpg" (answers whether it was
// written) and "images/coords.png".
bool getcoords(device::Device& device);
void savecoords(device::Device& device);

}  // namespace vision
