// Screen recognition subcommands: the icon search and the counter reading on a
// screenshot file, as the routines run them on a device's screenshot.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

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

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Takes "--repeat N" out of the arguments: N, or 0 when it is not there.
int take_repeat(Args& args) {
    const auto it = std::find(args.begin(), args.end(), "--repeat");
    if (it == args.end()) return 0;
    if (it + 1 == args.end()) throw probe::UsageError{};
    std::size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(*(it + 1), &used);
    } catch (const std::exception&) {
        throw probe::UsageError{};
    }
    if (used != (it + 1)->size() || n < 1) throw probe::UsageError{};
    args.erase(it, it + 2);
    return n;
}

// Prints the "[icon-find]" line and "X Y", or nothing when the icon is not
// found (exit 1). With --repeat N, runs the whole search (screenshot decode and
// matching frame included) N more times and prints, last, the median wall and
// process CPU time of one: "median_ms=W cpu_ms=C".
int find_icon(Args args) {
    const int repeat = take_repeat(args);
    if (args.size() < 2 || args.size() > 3) throw probe::UsageError{};
    FileDevice device(file_bytes(args[0]));
    const std::string alt = args.size() == 3 ? args[2] : "";
    const auto search = [&](bool debug) {
        return vision::find_icon(vision::_grab_frame(device).gray, args[1], alt, vision::kMinConfidence, debug);
    };
    const auto at = search(true);
    if (at) std::cout << at->x << " " << at->y << "\n";

    std::vector<double> wall, cpu;
    for (int i = 0; i < repeat; ++i) {
        const double cpu0 = cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        search(false);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_ms() - cpu0);
    }
    if (repeat > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "median_ms=%.1f cpu_ms=%.1f", median(wall), median(cpu));
        std::cout << line << "\n";
    }
    return at ? 0 : 1;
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

VERADIN_PROBE("find-icon", "SCREEN.png images/NAME.png [images/ALT.png] [--repeat N]", find_icon);
VERADIN_PROBE("read-counters", "SCREEN.png", read_counters);

}  // namespace
