// vision_bench [ROUNDS]
//
// Latency: medians of the matching frame and of one icon search on a drawn
// 540x960 screen, run on one thread and spread over the pool, with the plain
// search and the current one, alternating so that all see the same machine.
// Target: the current parallel median at most 0.3 of the plain serial one.
//
// Load: 1, 4, 8 and 16 threads searching at once, as that many emulators do,
// each through a mix of pictures that are on their screen and pictures that are
// not: CPU ms of the process per search and searches per second, with the
// plain search (before) and the current one (after). Target: after/before CPU
// per search at most 0.75, over all four loads. Each load runs ROUNDS times,
// before and after in turn; the medians are shown.
//
// Exits 1 when a target is missed, 2 when the two searches answer differently.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision/search_mode.h"
#include "vision/task_group.h"

namespace {

namespace fs = std::filesystem;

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

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Search {
    cv::Mat frame;
    std::string path;
};

// Three screens; on each, two pictures that are shown and two that are not.
std::vector<Search> workload(const fs::path& dir) {
    const std::vector<std::vector<std::pair<std::string, double>>> shown{
        {{"claimbutton", 1.0}, {"back", 0.9}, {"help", 1.1}, {"chests", 1.0}},
        {{"trainbutton", 1.0}, {"xclose", 1.0}, {"alliance", 0.9}, {"searchbutton", 1.1}},
        {{"departbutton2", 1.0}, {"insidecity", 1.0}, {"collectrewards", 1.2}, {"outsidecheck", 0.9}},
    };
    const std::vector<std::vector<std::string>> searched{
        {"claimbutton", "help", "trainbutton2", "gatherbutton"},
        {"xclose", "searchbutton", "claimall", "back"},
        {"insidecity", "collectrewards", "help", "claimbutton2"},
    };
    std::vector<Search> out;
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto seed = 900 + i;
        const cv::Mat frame = vision::matching_frame(imagegen::compose(seed, imagegen::layout(shown[i], seed)).image);
        for (const auto& name : searched[i]) {
            const fs::path file = dir / (name + ".png");
            if (!fs::exists(file)) cv::imwrite(file.string(), imagegen::draw_reference(name));
            out.push_back({frame, file.string()});
        }
    }
    return out;
}

struct Load {
    double cpu_per_search = 0;  // ms
    double per_second = 0;
};

// `threads` threads at once, each running `each` searches of the workload.
Load run_load(const std::vector<Search>& work, int threads, int each) {
    const double cpu0 = cpu_ms();
    const double wall = millis([&] {
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&, t] {
                for (int k = 0; k < each; ++k) {
                    const auto& s = work[static_cast<size_t>(t * 5 + k) % work.size()];
                    vision::find_icon(s.frame, s.path);
                }
            });
        for (auto& th : ts) th.join();
    });
    const double searches = static_cast<double>(threads) * each;
    return {(cpu_ms() - cpu0) / searches, searches / (wall / 1e3)};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / ("vision-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto work = workload(dir);

    // Both searches answer the same; this also warms the pool and the kept references.
    for (const auto& s : work) {
        vision::set_plain_search(true);
        const auto before = vision::find_icon(s.frame, s.path);
        vision::set_plain_search(false);
        if (vision::find_icon(s.frame, s.path) != before) {
            std::fprintf(stderr, "the plain and the current search answer differently for %s\n", s.path.c_str());
            return 2;
        }
    }

    // Latency of one search on an idle pool, plain and current.
    const Search& one = work[4];
    struct Latency {
        std::vector<double> wall, cpu;
        void add(const Search& s, vision::Execution e) {
            const double cpu0 = cpu_ms();
            wall.push_back(millis([&] { vision::find_icon(s.frame, s.path, "", 0.8, false, e); }));
            cpu.push_back(cpu_ms() - cpu0);
        }
    };
    Latency plain_serial, plain_parallel, serial, parallel;
    std::vector<double> frame_ms;
    for (int i = 0; i < std::max(rounds, 5); ++i) {
        const cv::Mat color = imagegen::compose(7, {}).image;
        frame_ms.push_back(millis([&] { vision::matching_frame(color); }));
        vision::set_plain_search(true);
        plain_serial.add(one, vision::Execution::Serial);
        plain_parallel.add(one, vision::Execution::Parallel);
        vision::set_plain_search(false);
        serial.add(one, vision::Execution::Serial);
        parallel.add(one, vision::Execution::Parallel);
    }
    std::printf("pool threads %zu, OpenCV threads %d, rounds %d, %zu searches in the mix\n", vision::pool_size(),
                vision::kOpenCvThreads, rounds, work.size());
    std::printf("matching frame                 median %8.2f ms\n", median(frame_ms));
    for (const auto& [name, l] : {std::pair<const char*, const Latency&>{"plain serial", plain_serial},
                                  {"plain parallel", plain_parallel},
                                  {"serial", serial},
                                  {"parallel", parallel}})
        std::printf("find_icon %-20s median %8.2f ms, cpu %8.2f ms\n", name, median(l.wall), median(l.cpu));
    const double p = median(parallel.wall) / median(plain_serial.wall);
    std::printf("parallel / serial, current         %8.3f\n", median(parallel.wall) / median(serial.wall));
    std::printf("parallel / plain serial            %8.3f (target at most 0.300)\n\n", p);

    std::printf("%-9s %14s %12s %14s %12s %12s\n", "searches", "before cpu ms", "before /s", "after cpu ms",
                "after /s", "cpu ratio");
    double before_sum = 0, after_sum = 0;
    for (int threads : {1, 4, 8, 16}) {
        const int each = std::max(6, 24 / threads);
        std::vector<double> bc, bs, ac, as;
        for (int r = 0; r < rounds; ++r) {
            vision::set_plain_search(true);
            const Load b = run_load(work, threads, each);
            vision::set_plain_search(false);
            const Load a = run_load(work, threads, each);
            bc.push_back(b.cpu_per_search);
            bs.push_back(b.per_second);
            ac.push_back(a.cpu_per_search);
            as.push_back(a.per_second);
        }
        before_sum += median(bc);
        after_sum += median(ac);
        std::printf("%-9d %14.1f %12.2f %14.1f %12.2f %12.3f\n", threads, median(bc), median(bs), median(ac),
                    median(as), median(ac) / median(bc));
        std::fflush(stdout);
    }
    const double ratio = after_sum / before_sum;
    std::printf("after / before CPU per search, all loads: %.3f (target at most 0.750)\n", ratio);
    fs::remove_all(dir);
    return p <= 0.3 && ratio <= 0.75 ? 0 : 1;
}
