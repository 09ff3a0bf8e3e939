#include "emulators/settings_preparation.h"

#include <optional>

#include "core/errors.h"
#include "emulators/bluestacks_config.h"
#include "emulators/bluestacks_instance.h"
#include "emulators/bluestacks_restart.h"
#include "emulators/bluestacks_settings.h"
#include "emulators/display_checks.h"
#include "emulators/ldplayer_restart.h"
#include "emulators/window_fit.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

void remove_older_marker(const fs::path& config) {
    std::error_code ec;
    const auto marker = side_file(config, OLDER_MARKER_SUFFIX);
    fs::remove(marker, ec);
    if (ec) throw core::OsError("Cannot delete " + marker.string() + ": " + ec.message(), ec.value());
}

// A framebuffer size that stands but cannot be read (unquoted, say) is not the
// allowed one: the restart writes that value. Ambiguity still fails.
std::optional<std::string> framebuffer_setting(const std::string& content, const std::string& key) {
    try {
        return _bluestacks_conf_get(content, key);
    } catch (const UnreadableSetting&) {
        return std::nullopt;
    }
}

}  // namespace

RestartProcedures default_restart_procedures() {
    return {restart_bluestacks_with_required_settings, restart_ldplayer_with_required_settings};
}

core::PrepareOutcome prepare_emulator(const std::string& serial, const core::LogFn& activity,
                                      const core::CancelFn& cancelled_in, const RestartProcedures& restarts) {
    const core::CancelFn cancelled = cancelled_in ? cancelled_in : core::never_cancelled();
    std::optional<EmulatorWindows> windows;
    bool restart_begun = false;
    RestartProgress progress;
    try {
        if (cancelled()) return std::monostate{};
        windows.emplace();
        const auto found = emulator_kind_and_target(serial, &*windows);
        auto sizes = display_sizes(serial);
        bool display_ok = display_sizes_allowed(sizes);

        if (found.kind == "ldplayer") {
            if (display_ok) {
                warn_portrait_resolution(serial, sizes, activity);
                windows->close();
                return serial;
            }
            activity(serial + ": Unsupported LDPlayer display (native/effective/screenshot: " +
                     size_triple_text(sizes) + ").");
            restart_begun = true;
            restarts.ldplayer(serial, *windows, found.top, activity, cancelled, &progress);
            windows->close();
            return core::EMULATOR_RESTARTED_STOP_START;
        }

        const auto config = bluestacks_config_for_serial(serial);
        const auto instance = bluestacks_instance_for_serial(config, serial);
        const auto content = read_file_bytes(config);
        const std::string prefix = "bst.instance." + instance + ".";
        const auto width = framebuffer_setting(content, prefix + "fb_width");
        const auto height = framebuffer_setting(content, prefix + "fb_height");
        if (width && height) {
            const std::string configured = *width + "x" + *height;
            display_ok = display_ok && display_sizes_allowed({configured});
            sizes.push_back(configured);
        } else {
            display_ok = false;
        }
        if (display_ok) warn_portrait_resolution(serial, sizes, activity);
        const bool ads_off = bluestacks_ads_value(content).value == "0";
        if (ads_off && display_ok && !fs::exists(side_file(config, SETTINGS_MARKER_SUFFIX)) &&
            !fs::exists(side_file(config, OLDER_MARKER_SUFFIX))) {
            windows->close();
            return serial;
        }
        restart_begun = true;
        const auto answer =
            restarts.bluestacks(serial, *windows, found.top, config, activity, cancelled, !display_ok, &progress);
        // The older marker asks for a restart too: it goes only once one has
        // completed, not when a stop ended the restart before it began.
        if (answer) remove_older_marker(config);
        windows->close();
        return core::EMULATOR_RESTARTED_STOP_START;
    } catch (const std::exception& e) {
        activity(serial + ": Emulator settings preparation failed: " + e.what() + ". Bot not started for this instance.");
    } catch (...) {
        activity(serial + ": Emulator settings preparation failed: unknown error. Bot not started for this instance.");
    }
    if (windows) windows->close();
    // A restart that failed before it changed anything leaves the emulator as
    // it was: it is skipped like any other failure and the attempt goes on.
    if (restart_begun && progress.changed) return core::EMULATOR_RESTARTED_STOP_START;
    return std::monostate{};
}

}  // namespace emulators
