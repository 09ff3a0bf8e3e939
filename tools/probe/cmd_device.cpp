// Device-link subcommands: the server's devices, one device's shell, input
// and screenshot, and the BlueStacks port discovery.
#include <iostream>
#include <string>

#include "core/errors.h"
#include "device/adb.h"
#include "device/adb_command.h"
#include "device/bluestacks_ports.h"
#include "device/primitives.h"
#include "probe.h"

namespace {

using probe::Args;

int number(const std::string& text) {
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
        throw probe::UsageError{};
    }
    if (used != text.size()) throw probe::UsageError{};
    return v;
}

device::DevicePtr device_for(const std::string& serial) {
    auto d = device::AdbClient().device(serial);
    if (!d) throw core::RuntimeError("device '" + serial + "' not found");
    return d;
}

int devices(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    for (const auto& d : device::AdbClient().devices()) std::cout << d->serial() << "\n";
    return 0;
}

int list_serials(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    device::ADBHelper helper;
    for (const auto& s : helper.list_serials()) std::cout << s << "\n";
    return 0;
}

int shell(const Args& args) {
    if (args.size() < 2) throw probe::UsageError{};
    std::string command = args[1];
    for (size_t i = 2; i < args.size(); ++i) command += " " + args[i];
    std::cout << device_for(args[0])->shell(command);
    return 0;
}

int tap(const Args& args) {
    if (args.size() != 3) throw probe::UsageError{};
    const int x = number(args[1]);
    const int y = number(args[2]);
    device::tap(x, y, *device_for(args[0]));
    return 0;
}

int swipe(const Args& args) {
    if (args.size() != 6) throw probe::UsageError{};
    const int x = number(args[1]), y = number(args[2]), x2 = number(args[3]), y2 = number(args[4]);
    const int duration = number(args[5]);
    device::swipe(x, y, x2, y2, duration, *device_for(args[0]));
    return 0;
}

int screencap(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    const std::string png = device::get_curr_device_screen_img_byte_array(*device_for(args[0]));
    std::cout.write(png.data(), static_cast<std::streamsize>(png.size()));
    return 0;
}

int enable_adb(const Args& args) {
    if (args.size() > 2) throw probe::UsageError{};
    const std::string host = args.empty() ? "127.0.0.1" : args[0];
    const int port = args.size() == 2 ? number(args[1]) : device::default_server_port();
    auto adb = device::enable_adb(host, port);
    for (const auto& d : adb.get_client_devices()) std::cout << d->serial() << "\n";
    return 0;
}

int bs_ports(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    for (const auto& p : device::bluestacks_config_paths()) std::cout << "# " << p.string() << "\n";
    for (int port : device::bluestacks_adb_ports()) std::cout << port << "\n";
    return 0;
}

int serial_port(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    const auto port = device::local_adb_port(args[0]);
    if (!port) {
        std::cout << "none\n";
        return 1;
    }
    std::cout << *port << "\n";
    return 0;
}

int emulator_adb(const Args& args) {
    if (args.size() < 2) throw probe::UsageError{};
    bool binary = false;
    Args rest(args.begin() + 1, args.end());
    if (rest.front() == "--binary") {
        binary = true;
        rest.erase(rest.begin());
    }
    const std::string out = device::emulator_adb(args[0], rest, binary);
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    return 0;
}

int foreground(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::cout << device::foreground_android_package(args[0]) << "\n";
    return 0;
}

VERADIN_PROBE("devices", "", devices);
VERADIN_PROBE("list-serials", "", list_serials);
VERADIN_PROBE("shell", "SERIAL COMMAND...", shell);
VERADIN_PROBE("tap", "SERIAL X Y", tap);
VERADIN_PROBE("swipe", "SERIAL X Y X2 Y2 DURATION_MS", swipe);
VERADIN_PROBE("screencap", "SERIAL  (PNG bytes to standard output)", screencap);
VERADIN_PROBE("enable-adb", "[HOST [PORT]]", enable_adb);
VERADIN_PROBE("bs-ports", "", bs_ports);
VERADIN_PROBE("serial-port", "SERIAL", serial_port);
VERADIN_PROBE("emulator-adb", "SERIAL [--binary] ADB_ARGS...", emulator_adb);
VERADIN_PROBE("foreground", "SERIAL", foreground);

}  // namespace
