// simdevice: a simulated Android device for tests. It listens on a loopback
// port and speaks the device side of the ADB transport to a real adb server.
//
//   simdevice --port N [--trace FILE] [--state FILE] [--die-with-parent]
//             [--max-payload BYTES] [--scenario FILE] [--KEY VALUE]...
//
// KEY is any key of the state (device_state.h): --physical-size 960x540,
// --screen shot.png, --crlf 1, --hang 1 ... With --port 0 it picks a free
// port. With --scenario FILE its screen is a scripted game (scenario_scene.h)
// instead of a fixed picture. Once it listens it prints "listening
// 127.0.0.1:PORT" on standard output. Started on an odd port from 5555 to 5585 before an adb server
// starts, that server lists it as emulator-(PORT-1).
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "device_model.h"
#include "scenario_scene.h"
#include "transport.h"

int main(int argc, char** argv) {
    int port = -1;
    std::string trace;
    std::string state_file;
    std::string scenario;
    sim::DeviceState state;
    sim::TransportOptions transport;
    const auto usage = [] {
        std::cerr << "usage: simdevice --port N [--trace FILE] [--state FILE] [--die-with-parent] "
                     "[--max-payload BYTES] [--scenario FILE] [--KEY VALUE]...\n";
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) return usage();
        std::string key = arg.substr(2);
        std::string value;
        if (const auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        } else if (key == "die-with-parent") {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            continue;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usage();
        }
        if (key == "port") {
            port = std::atoi(value.c_str());
        } else if (key == "trace") {
            trace = value;
        } else if (key == "state") {
            state_file = value;
        } else if (key == "scenario") {
            scenario = value;
        } else if (key == "max-payload") {
            transport.max_payload = static_cast<uint32_t>(std::max(1, std::atoi(value.c_str())));
        } else if (!state.set(key, value)) {
            std::cerr << "simdevice: cannot use --" << key << " " << value << "\n";
            return usage();
        }
    }
    if (port < 0 || port > 65535) return usage();

    std::unique_ptr<sim::Scene> scene;
    try {
        if (scenario.empty()) {
            scene = std::make_unique<sim::StaticScene>();
        } else {
            // Screen changes go into the trace beside the input that caused them.
            auto append = [trace](const std::string& line) {
                if (trace.empty()) return;
                std::ofstream out(trace, std::ios::binary | std::ios::app);
                out << line << "\n";
            };
            scene = std::make_unique<sim::ScenarioScene>(sim::Scenario::load(scenario), append,
                                                         [] { std::_Exit(0); });
        }
    } catch (const std::exception& e) {
        std::cerr << "simdevice: " << e.what() << "\n";
        return 2;
    }

    std::signal(SIGPIPE, SIG_IGN);
    int fd;
    try {
        fd = sim::listen_loopback(port);
    } catch (const std::exception& e) {
        std::cerr << "simdevice: " << e.what() << "\n";
        return 1;
    }
    sim::DeviceModel model(state, std::move(scene), trace, state_file);
    std::cout << "listening 127.0.0.1:" << port << std::endl;
    sim::serve(fd, model, transport);
}
