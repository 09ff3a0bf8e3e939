#include "emulators/ldplayer_instance.h"

#include <QString>

#include "core/text.h"
#include "core/errors.h"
#include "device/adb_command.h"
#include "emulators/bluestacks_instance.h"
#include "emulators/restart_checks.h"

namespace emulators {

namespace {


}  // namespace

std::vector<LdplayerRow> ldplayer_instance_rows(const std::string& console) {
    return parse_list2(ldplayer_console_command(console, {"list2"}));
}

LdplayerInstance ldplayer_instance_for_window(const std::string& serial, EmulatorWindows& windows, WindowHandle top) {
    const auto program = windows_process_executable(windows.pid(top));
    const auto consoles = ldplayer_console_candidates(path_from_text(program));
    const std::string boot_id = trimmed(device::emulator_adb(serial, {"shell", "cat", BOOT_ID_FILE}));
    if (!plausible_boot_id(boot_id))
        throw core::RuntimeError("Cannot verify the LDPlayer Android boot identity; no instance was stopped");
    const std::string wanted = core::lowered(boot_id);
    for (const auto& console : consoles) {
        for (const auto& row : ldplayer_instance_rows(console)) {
            if (row.top != static_cast<long long>(top)) continue;
            if (row.pid != static_cast<long long>(windows.pid(top))) continue;
            if (row.running != 1) continue;
            const auto out = ldplayer_console_command(
                console, {"adb", "--index", std::to_string(row.index), "--command", LDPLAYER_BOOT_ID_COMMAND});
            if (core::lowered(out).find(wanted) != std::string::npos) return {console, row.index, boot_id};
        }
    }
    throw core::RuntimeError(
        "Cannot uniquely map this ADB device to a running LDPlayer instance. No settings were changed. Check "
        "LDPLAYER_CONSOLE and Load Emulators again");
}

}  // namespace emulators
