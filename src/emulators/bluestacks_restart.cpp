#include "emulators/bluestacks_restart.h"

#include <algorithm>
#include <exception>

#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"
#include "device/adb_command.h"
#include "emulators/bluestacks_config.h"
#include "emulators/bluestacks_instance.h"
#include "emulators/bluestacks_settings.h"
#include "emulators/ldplayer_console.h"
#include "platform/process_system.h"
#include "platform/system_error.h"
#include "platform/window_system.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_windows_error(std::uint32_t code = platform::last_error()) {
    throw core::OsError(platform::winerror_message(code), static_cast<int>(code));
}

// The marker is the first change: the restart counts as begun once it exists.
void write_marker(const fs::path& config, RestartProgress* progress) {
    try {
        write_settings_marker(config);
    } catch (const core::OsError& e) {
        std::error_code ec;
        const bool exists = fs::is_regular_file(side_file(config, SETTINGS_MARKER_SUFFIX), ec);
        if (progress) progress->changed = exists;
        if (exists) throw;
        throw core::OsError(e.what() + std::string(NOTHING_CHANGED_BEFORE_RESTART) +
                                unwritable_advice(e, "write in " + core::path_to_utf8(config.parent_path())),
                            e.code());
    }
    if (progress) progress->changed = true;
}

void delete_settings_marker(const fs::path& config) {
    std::error_code ec;
    const auto marker = side_file(config, SETTINGS_MARKER_SUFFIX);
    fs::remove(marker, ec);
    if (ec) throw core::OsError("Cannot delete " + core::path_to_utf8(marker) + ": " + ec.message(), ec.value());
}

std::string read_boot_id(const std::string& serial) {
    return trimmed(device::emulator_adb(serial, {"shell", "cat", BOOT_ID_FILE}));
}

// The endpoint that shows a completed boot under a boot identity other than
// `old_boot_id`, or no value. Failures of one endpoint move on to the next.
std::optional<std::string> booted_endpoint(const std::vector<std::string>& candidates,
                                           const std::string& old_boot_id) {
    for (const auto& candidate : candidates) {
        try {
            core::RunOptions connect;
            connect.timeout = ADB_CONNECT_TIMEOUT;
            connect.check = true;
            core::run_program(core::adb_program(), {"connect", candidate}, connect);
            if (trimmed(device::emulator_adb(candidate, {"shell", "getprop", "sys.boot_completed"})) != "1") continue;
            const auto boot_id = read_boot_id(candidate);
            if (!boot_id.empty() && boot_id != old_boot_id) return candidate;
        } catch (const core::Error&) {
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> instance_adb_endpoints_in(const std::string& data, const std::string& instance) {
    std::vector<std::string> endpoints;
    for (const auto& line : bluestacks_port_lines(data, instance))
        if (line.port >= 1 && line.port <= 65535 && line.port != 5037)
            endpoints.push_back("127.0.0.1:" + std::to_string(line.port));
    return endpoints;
}

std::vector<std::string> instance_adb_endpoints(const fs::path& path, const std::string& instance) {
    return instance_adb_endpoints_in(read_file_bytes(path), instance);
}

void stop_bluestacks_player(std::uint32_t pid, WindowHandle top) {
    auto processes = platform::process_system();
    const auto handle = processes->OpenProcess(platform::SYNCHRONIZE_RIGHT |
                                                   platform::PROCESS_QUERY_LIMITED_INFORMATION_RIGHT |
                                                   platform::PROCESS_TERMINATE_RIGHT,
                                               false, pid);
    if (!handle) throw_windows_error();
    struct Closer {
        platform::ProcessSystem& system;
        platform::ProcessHandle handle;
        ~Closer() { system.CloseHandle(handle); }
    } closer{*processes, handle};

    std::string program;
    if (!processes->QueryFullProcessImageNameW(handle, 0, 32768, &program)) throw_windows_error();
    if (const auto nul = program.find('\0'); nul != std::string::npos) program.resize(nul);
    std::string name = path_file_name(program);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (name != "hd-player.exe")
        throw core::RuntimeError("Process identity changed; refusing to close a different application");

    platform::window_system()->PostMessageW(top, platform::WM_CLOSE_MESSAGE, 0, 0);
    auto result = processes->WaitForSingleObject(handle, PLAYER_CLOSE_WAIT_MS);
    if (result == platform::WAIT_TIMEOUT_RESULT) {
        if (processes->TerminateProcess(handle, 0)) {
            result = processes->WaitForSingleObject(handle, PLAYER_KILL_WAIT_MS);
        } else {
            // A player that ended just as the wait ran out cannot be ended
            // (Windows answers access denied): it is stopped all the same.
            const auto code = platform::last_error();
            result = processes->WaitForSingleObject(handle, 0);
            if (result != platform::WAIT_OBJECT_0_RESULT) throw_windows_error(code);
        }
    }
    if (result != platform::WAIT_OBJECT_0_RESULT)
        throw core::RuntimeError("BlueStacks did not exit; its configuration was not modified");
}

std::optional<core::RestartMarker> restart_bluestacks_with_required_settings(
    const std::string& serial, EmulatorWindows& windows, WindowHandle top, const fs::path& path,
    const core::LogFn& activity, const core::CancelFn& cancelled, bool change_resolution,
    RestartProgress* progress) {
    const std::uint32_t pid = windows.pid(top);
    const auto launch = bluestacks_launch_info(pid, path, serial);
    if (instance_adb_endpoints(path, launch.instance).empty())
        throw core::RuntimeError("The BlueStacks process does not match the selected configuration");
    check_restart_patch(path, launch.instance, change_resolution);
    const std::string old_boot_id = read_boot_id(serial);
    if (!plausible_boot_id(old_boot_id))
        throw core::RuntimeError("Cannot verify the Android boot identity before restarting");
    if (cancelled()) return std::nullopt;

    write_marker(path, progress);
    stop_bluestacks_player(pid, top);
    // Said once the player is down: a restart that ends before this says why instead.
    const std::string change = change_resolution ? "native Custom 960x540 (160 DPI) and gameplay ads OFF"
                                                 : "gameplay ads OFF; keeping existing display settings";
    activity(serial + ": Restarting BlueStacks to apply " + change + ". This Start attempt will end after the restart.");

    // The player starts again whatever the patch did; a failed patch is
    // reported once the player is on its way.
    std::exception_ptr patch_failure;
    try {
        save_bluestacks_ads_off(path);
        if (change_resolution)
            save_bluestacks_custom_resolution(path, launch.instance, core::PREFERRED_EMULATOR_SIZE.width,
                                              core::PREFERRED_EMULATOR_SIZE.height, core::EMULATOR_TARGET_DPI);
    } catch (...) {
        patch_failure = std::current_exception();
    }
    const fs::path program = path_from_text(launch.program);
    core::start_detached(program, {"--instance", launch.instance}, program.parent_path());
    if (patch_failure) std::rethrow_exception(patch_failure);

    activity(serial + ": Waiting for the restarted BlueStacks instance (up to 120 seconds).");
    auto clock = core::clock();
    const double deadline = clock->now() + BLUESTACKS_BOOT_WAIT_SECONDS;
    std::optional<std::string> new_serial;
    while (clock->now() < deadline) {
        if (cancelled()) return std::nullopt;
        auto candidates = instance_adb_endpoints(path, launch.instance);
        std::vector<std::string> unique;
        for (auto& c : candidates)
            if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(std::move(c));
        new_serial = booted_endpoint(unique, old_boot_id);
        if (new_serial) break;
        clock->sleep(BLUESTACKS_BOOT_PAUSE);
    }
    if (!new_serial)
        throw core::RuntimeError("BlueStacks restart timed out. Wait for it to boot, then Load Emulators and Start again");

    const std::string content = read_file_bytes(path);
    if (bluestacks_ads_value(content).value != "0")
        throw core::RuntimeError(
            "BlueStacks restored the ads preference during startup. This version requires disabling it through "
            "Settings > Preferences");
    if (change_resolution &&
        !bluestacks_resolution_configured(content, launch.instance, core::PREFERRED_EMULATOR_SIZE.width,
                                          core::PREFERRED_EMULATOR_SIZE.height, core::EMULATOR_TARGET_DPI))
        throw core::RuntimeError("BlueStacks did not keep the Custom 960x540 resolution settings after restart");
    if (change_resolution) {
        device::emulator_adb(*new_serial, {"shell", "wm", "size", "reset"});
        device::emulator_adb(*new_serial, {"shell", "wm", "density", "reset"});
    }
    verify_restarted_display(*new_serial, activity, cancelled);
    if (cancelled()) return std::nullopt;
    delete_settings_marker(path);
    remember_emulator_serial(serial, *new_serial);
    activity(*new_serial +
             ": BlueStacks restarted successfully. Open the game, wait until it is fully loaded, then press Start "
             "Bot again.");
    return core::EMULATOR_RESTARTED_STOP_START;
}

}  // namespace emulators
