// Subcommands for the preparation before a start: bluestacks.conf edits and
// lookups, the LDPlayer console's instance rows, the display check and the
// whole preparation of one emulator.
#include <iostream>

#include "emulators/bluestacks_instance.h"
#include "emulators/bluestacks_restart.h"
#include "emulators/bluestacks_settings.h"
#include "emulators/display_checks.h"
#include "emulators/ldplayer_instance.h"
#include "emulators/preparation.h"
#include "probe.h"

namespace {

using probe::Args;

void print_line(const std::string& line) { std::cout << line << std::endl; }

int custom_res(const Args& args) {
    if (args.size() != 2) throw probe::UsageError{};
    std::cout << (emulators::save_bluestacks_custom_resolution(args[0], args[1]) ? "changed" : "unchanged") << "\n";
    return 0;
}

int ads_off(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::cout << (emulators::save_bluestacks_ads_off(args[0]) ? "changed" : "unchanged") << "\n";
    return 0;
}

int conf_get(const Args& args) {
    if (args.size() != 2) throw probe::UsageError{};
    const auto value = emulators::_bluestacks_conf_get(emulators::read_file_bytes(args[0]), args[1]);
    if (!value) {
        std::cout << "(absent)\n";
        return 1;
    }
    std::cout << *value << "\n";
    return 0;
}

int instance(const Args& args) {
    if (args.size() != 2) throw probe::UsageError{};
    std::cout << emulators::bluestacks_instance_for_serial(args[0], args[1]) << "\n";
    for (const auto& endpoint : emulators::instance_adb_endpoints(args[0], emulators::bluestacks_instance_for_serial(args[0], args[1])))
        std::cout << "endpoint " << endpoint << "\n";
    return 0;
}

int process_exe(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    std::cout << emulators::windows_process_executable(static_cast<std::uint32_t>(std::stoul(args[0]))) << "\n";
    return 0;
}

int ld_rows(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    for (const auto& r : emulators::ldplayer_instance_rows(args[0]))
        std::cout << "index " << r.index << " name '" << r.name << "' top " << r.top << " render " << r.render
                  << " running " << r.running << " pid " << r.pid << " vm_pid " << r.vm_pid << "\n";
    return 0;
}

int display_check(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    return emulators::ensure_emulator_resolution(args[0], print_line) ? 0 : 1;
}

int prepare(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    const auto outcome = emulators::prepare_emulator_settings(args[0], print_line);
    if (std::holds_alternative<std::string>(outcome)) {
        std::cout << "ready " << std::get<std::string>(outcome) << "\n";
        return 0;
    }
    std::cout << (core::is_restart_marker(outcome) ? "restarted: the start attempt ends" : "skipped") << "\n";
    return 1;
}

}  // namespace

VERADIN_PROBE("bs-custom-res", "FILE INSTANCE  select the custom resolution 960x540 at 160 dpi for the instance",
              custom_res);
VERADIN_PROBE("bs-ads-off", "FILE  switch BlueStacks' gameplay ads off (one byte)", ads_off);
VERADIN_PROBE("bs-get", "FILE KEY  the quoted value of a bluestacks.conf setting", conf_get);
VERADIN_PROBE("bs-instance", "FILE SERIAL  the BlueStacks instance serving the serial, and its ADB endpoints",
              instance);
VERADIN_PROBE("process-exe", "PID  the program path of a process", process_exe);
VERADIN_PROBE("ld-rows", "CONSOLE  the instance rows of an LDPlayer console's list2", ld_rows);
VERADIN_PROBE("display-check", "SERIAL  read the three display sizes and judge them (changes nothing)",
              display_check);
VERADIN_PROBE("prepare", "SERIAL  prepare one emulator as a start does (may restart it)", prepare);
