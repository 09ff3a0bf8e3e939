// Screenshot round trip through our host-protocol client against
// "adb exec-out screencap -p", for the same simulated device on a private
// server. Prints milliseconds per screenshot and the ratio.
//
//   device_bench [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/program.h"
#include "device/adb.h"
#include "support/adb/adb_fixture.h"

namespace {

double ms_per_call(int rounds, const std::function<void()>& call) {
    call();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    try {
        testsupport::AdbServer server;
        testsupport::SimDevice phone(server);
        const std::string expected = phone.screen_png();
        auto device = device::AdbClient().device(phone.serial());
        if (!device) throw std::runtime_error("the device is not listed");

        bool same = true;
        const double client_ms = ms_per_call(rounds, [&] { same = same && device->screencap() == expected; });
        const double tap_ms = ms_per_call(rounds, [&] { device->shell("input tap 1 1"); });
        core::RunOptions options;
        options.timeout = 30;
        options.check = true;
        const double adb_ms = ms_per_call(rounds, [&] {
            const auto r = core::run_program(server.adb_path(), {"-s", phone.serial(), "exec-out", "screencap", "-p"},
                                             options);
            same = same && r.out == expected;
        });
        std::printf("screenshot: %zu bytes, %d rounds\n", expected.size(), rounds);
        std::printf("host-protocol client:  %8.2f ms per screenshot\n", client_ms);
        std::printf("adb exec-out screencap: %7.2f ms per screenshot\n", adb_ms);
        std::printf("ratio (adb exec-out / client): %.2f\n", adb_ms / client_ms);
        std::printf("input tap through the client: %.2f ms\n", tap_ms);
        if (!same) {
            std::fprintf(stderr, "a screenshot differed from the served PNG\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "device_bench: %s\n", e.what());
        return 1;
    }
}
