#include "emulators/ldplayer_restart.h"

#include <QString>

#include <exception>

#include "core/text.h"
#include "core/clock.h"
#include "core/errors.h"
#include "device/adb.h"
#include "device/adb_command.h"
#include "emulators/ldplayer_instance.h"
#include "emulators/window_search.h"

namespace emulators {

namespace {


// Polls "list2" until the instance's row shows it stopped.
void wait_for_stop(const std::string& console, long long index) {
    auto clock = core::clock();
    const double deadline = clock->now() + LDPLAYER_STOP_WAIT_SECONDS;
    for (;;) {
        std::vector<LdplayerRow> rows;
        for (auto& row : ldplayer_instance_rows(console))
            if (row.index == index) rows.push_back(row);
        if (rows.size() != 1)
            throw core::RuntimeError("LDPlayer instance disappeared from list2; native settings were not changed");
        if (rows.front().running == 0 && rows.front().pid <= 0 && rows.front().vm_pid <= 0) return;
        if (clock->now() >= deadline)
            throw core::RuntimeError("LDPlayer did not shut down; native settings were not changed");
        clock->sleep(LDPLAYER_STOP_PAUSE);
    }
}

// The ADB serial that shows `boot_id` with a completed boot, or no value.
// Failures of one device move on to the next.
std::optional<std::string> serial_with_boot_id(const std::string& boot_id) {
    auto adb = device::enable_adb();
    for (const auto& dev : adb.get_client_devices()) {
        const std::string candidate = dev->serial();
        try {
            if (core::lowered(trimmed(device::emulator_adb(candidate, {"shell", "cat", BOOT_ID_FILE}))) != boot_id) continue;
            if (trimmed(device::emulator_adb(candidate, {"shell", "getprop", "sys.boot_completed"})) == "1")
                return candidate;
        } catch (const core::Error&) {
        }
    }
    return std::nullopt;
}

}  // namespace

core::RestartMarker restart_ldplayer_with_required_settings(const std::string& serial, EmulatorWindows& windows,
                                                            WindowHandle top, const core::LogFn& activity,
                                                            const core::CancelFn& cancelled,
                                                            RestartProgress* progress) {
    const auto instance = ldplayer_instance_for_window(serial, windows, top);
    if (cancelled()) return core::EMULATOR_RESTARTED_STOP_START;
    const std::string index = std::to_string(instance.index);
    activity(serial + ": Restarting LDPlayer instance " + index +
             " to apply native 960x540 (160 DPI) through LDPlayer settings. This Start attempt will end after the "
             "restart.");

    if (progress) progress->changed = true;
    // From the quit on, the instance is launched again whatever happens, so a
    // failed restart never leaves it down.
    std::exception_ptr failure;
    try {
        ldplayer_console_command(instance.console, {"quit", "--index", index});
        wait_for_stop(instance.console, instance.index);
        if (!cancelled())
            set_ldplayer_resolution(instance.index, core::PREFERRED_EMULATOR_SIZE.width,
                                    core::PREFERRED_EMULATOR_SIZE.height, core::EMULATOR_TARGET_DPI, instance.console);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed launch is reported in place of an earlier failure.
    ldplayer_console_command(instance.console, {"launch", "--index", index});
    if (failure) std::rethrow_exception(failure);

    if (cancelled()) return core::EMULATOR_RESTARTED_STOP_START;
    activity(serial + ": Waiting for the restarted LDPlayer instance (up to 120 seconds).");
    auto clock = core::clock();
    const double deadline = clock->now() + LDPLAYER_BOOT_WAIT_SECONDS;
    const std::string old_boot_id = core::lowered(instance.boot_id);
    std::optional<std::string> new_serial;
    while (clock->now() < deadline) {
        if (cancelled()) return core::EMULATOR_RESTARTED_STOP_START;
        try {
            const auto out = ldplayer_console_command(
                instance.console,
                {"adb", "--index", index, "--command", LDPLAYER_BOOT_ID_COMMAND});
            const auto boot_id = extract_boot_id(out);
            if (boot_id && *boot_id != old_boot_id) new_serial = serial_with_boot_id(*boot_id);
        } catch (const core::Error&) {
        }
        if (new_serial) break;
        clock->sleep(LDPLAYER_BOOT_PAUSE);
    }
    if (!new_serial)
        throw core::RuntimeError("LDPlayer restart timed out. Wait for it to boot, then Load Emulators and Start again");

    device::emulator_adb(*new_serial, {"shell", "wm", "size", "reset"});
    device::emulator_adb(*new_serial, {"shell", "wm", "density", "reset"});
    verify_restarted_display(*new_serial, activity, cancelled);
    remember_emulator_serial(serial, *new_serial);
    activity(*new_serial +
             ": LDPlayer restarted successfully. Open the game, wait until it is fully loaded, then press Start Bot "
             "again. The bot has NOT started for this instance.");
    return core::EMULATOR_RESTARTED_STOP_START;
}

}  // namespace emulators
