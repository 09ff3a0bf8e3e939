// Screen recognition subcommands: the icon search and the counter reading on a
// screenshot file, as the routines run them on a device's screenshot.
#include <fstream>
#include <iostream>
#include <sstream>

#include "device/device.h"
#include "probe.h"
#include "vision/counters.h"
#include "vision/frame.h"
#include "vision/icon_search.h"

namespace {

using probe::Args;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A device whose every screenshot is the given file.
class FileDevice : public device::Device {
public:
    explicit FileDevice(std::string png) : png_(std::move(png)) {}
    std::string serial() const override { return "file"; }
    std::string shell(const std::string&) override { return {}; }
    std::string screencap() override { return png_; }

private:
    std::string png_;
};

// Prints the "[icon-find]" line and "X Y", or nothing when the icon is not found (exit 1).
int find_icon(const Args& args) {
    if (args.size() < 2 || args.size() > 3) throw probe::UsageError{};
    FileDevice device(file_bytes(args[0]));
    const auto frame = vision::_grab_frame(device);
    const auto at = vision::find_icon(frame.gray, args[1], args.size() == 3 ? args[2] : "", vision::kMinConfidence, true);
    if (!at) return 1;
    std::cout << at->x << " " << at->y << "\n";
    return 0;
}

// Reads the marches and stamina counters of a screenshot with the OCR program
// of the working directory (Tesseract-OCR/tesseract).
int read_counters(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    FileDevice device(file_bytes(args[0]));
    const core::LogFn log = [](const std::string& line) { std::cout << line << "\n"; };
    const auto m = vision::getmarches(device, log);
    const int ap = vision::getap(device, log);
    std::cout << "marches " << m.marches << " " << m.totalmarches << "\nstamina " << ap << "\n";
    return 0;
}

VERADIN_PROBE("find-icon", "SCREEN.png images/NAME.png [images/ALT.png]", find_icon);
VERADIN_PROBE("read-counters", "SCREEN.png", read_counters);

}  // namespace
