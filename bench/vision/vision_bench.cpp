// vision_bench [ROUNDS]: medians of the matching frame and of one full icon
// search (every pass, every scale and angle) on a drawn 540x960 screen, run
// one pass after another on one thread and spread over the pool, alternating
// so that both see the same machine. Exits 1 when the parallel median is above
// 0.3 of the serial one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision/task_group.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double millis(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const auto screen = imagegen::compose(
        7, imagegen::layout({{"claimbutton", 1.0}, {"trainbutton", 1.1}, {"back", 0.9}, {"chests", 1.0}}, 7));
    cv::Mat templ;
    cv::cvtColor(imagegen::draw_reference("trainbutton"), templ, cv::COLOR_BGR2GRAY);
    const vision::ReferenceImages images{{templ, "trainbutton"}};

    const auto file = std::filesystem::temp_directory_path() /
                      ("vision-bench-" + std::to_string(::getpid()) + "-trainbutton.png");
    cv::imwrite(file.string(), imagegen::draw_reference("trainbutton"));
    const std::string path = file.string();

    vision::limit_opencv_threads();
    cv::Mat frame = vision::matching_frame(screen.image);
    // Warm up the pool and OpenCV's own threads; the two runs must agree.
    if (vision::icon_candidates(frame, images, vision::Execution::Parallel) !=
        vision::icon_candidates(frame, images, vision::Execution::Serial)) {
        std::fprintf(stderr, "serial and parallel candidates differ\n");
        return 2;
    }

    std::vector<double> frame_ms, serial_ms, parallel_ms;
    for (int i = 0; i < rounds; ++i) {
        frame_ms.push_back(millis([&] { frame = vision::matching_frame(screen.image); }));
        serial_ms.push_back(millis([&] { vision::find_icon(frame, path, "", 0.8, false, vision::Execution::Serial); }));
        parallel_ms.push_back(
            millis([&] { vision::find_icon(frame, path, "", 0.8, false, vision::Execution::Parallel); }));
    }
    std::filesystem::remove(file);
    const double s = median(serial_ms), p = median(parallel_ms);
    std::printf("pool threads %zu, OpenCV threads %d, rounds %d\n", vision::pool_size(), vision::kOpenCvThreads,
                rounds);
    std::printf("matching frame        median %8.2f ms\n", median(frame_ms));
    std::printf("find_icon serial      median %8.2f ms\n", s);
    std::printf("find_icon parallel    median %8.2f ms\n", p);
    std::printf("parallel / serial            %8.3f (target at most 0.300)\n", p / s);
    return p / s <= 0.3 ? 0 : 1;
}
