// Emulator window, display and console subcommands. On Linux the windows are
// those of the simulated desktop named by VERADIN_SIM_DESKTOP.
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/errors.h"
#include "emulators/bluestacks_config.h"
#include "emulators/display_sizes.h"
#include "emulators/ldplayer_console.h"
#include "emulators/window_adapter.h"
#include "emulators/window_fit.h"
#include "emulators/window_search.h"
#include "probe.h"

namespace {

using probe::Args;

int sizes(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::cout << "native: " << emulators::get_emulator_native_resolution(args[0]) << "\n";
    std::cout << "effective: " << emulators::get_emulator_resolution(args[0]) << "\n";
    std::cout << "screenshot: " << emulators::get_emulator_frame_size(args[0]) << "\n";
    return 0;
}

void describe(emulators::EmulatorWindows& windows, const char* what, emulators::WindowHandle h) {
    const auto label = windows.label(h);
    const auto size = windows.size(h);
    std::cout << what << ": " << h << " " << label.class_name << "/" << label.title << " client " << size.width
              << "x" << size.height << "\n";
}

int find_window(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    emulators::EmulatorWindows windows;
    const auto found = emulators::find_emulator_window(args[0], windows);
    describe(windows, "top", found.top);
    describe(windows, "render", found.render);
    return 0;
}

int fit(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    const bool ok =
        emulators::ensure_emulator_window_size(args[0], [](const std::string& line) { std::cout << line << "\n"; });
    if (ok) {
        emulators::EmulatorWindows windows;
        const auto found = emulators::find_emulator_window(args[0], windows);
        const auto outer = windows.size(found.top, /*client=*/false);
        const auto area = windows.size(found.render);
        std::cout << "outer: " << outer.width << "x" << outer.height << "\n";
        std::cout << "game area: " << area.width << "x" << area.height << "\n";
    }
    std::cout << (ok ? "true" : "false") << "\n";
    return ok ? 0 : 1;
}

int find_console(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    const auto console = emulators::find_ldconsole();
    std::cout << (console ? *console : "none") << "\n";
    return console ? 0 : 1;
}

int ld_set_resolution(const Args& args) {
    if (args.size() != 1 && args.size() != 4) throw probe::UsageError{};
    const auto number = [](const std::string& text) {
        const auto n = emulators::parse_console_int(text);
        if (!n || *n < 0 || *n > 100000) throw probe::UsageError{};
        return *n;
    };
    const auto index = number(args[0]);
    const std::string output =
        args.size() == 4 ? emulators::set_ldplayer_resolution(index, static_cast<int>(number(args[1])),
                                                               static_cast<int>(number(args[2])),
                                                               static_cast<int>(number(args[3])))
                         : emulators::set_ldplayer_resolution(index);
    std::cout << output;
    return 0;
}

int bs_config(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::cout << emulators::bluestacks_config_for_serial(args[0]).string() << "\n";
    return 0;
}

int bs_ads(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::ifstream in(emulators::path_from_text(args[0]), std::ios::binary);
    if (!in) throw core::OsError("Cannot read " + args[0]);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto m = emulators::bluestacks_ads_value(bytes.str());
    std::cout << "ads: " << (m.value == "0" ? "off" : "on") << " (\"" << m.value << "\" at byte " << m.value_start
              << ")\n";
    return 0;
}

VERADIN_PROBE("sizes", "SERIAL", sizes);
VERADIN_PROBE("find-window", "SERIAL", find_window);
VERADIN_PROBE("fit", "SERIAL", fit);
VERADIN_PROBE("find-console", "", find_console);
VERADIN_PROBE("ld-set-resolution", "INDEX [WIDTH HEIGHT DPI]", ld_set_resolution);
VERADIN_PROBE("bs-config", "SERIAL", bs_config);
VERADIN_PROBE("bs-ads", "FILE", bs_ads);

}  // namespace
