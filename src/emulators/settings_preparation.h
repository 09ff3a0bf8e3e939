#pragma once
// The decisions of the preparation before a start: whether an emulator is
// ready as it is, must be skipped, or must be restarted with the required
// settings (prepare_emulator_settings, with the restarts replaceable).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/constants.h"
#include "core/types.h"
#include "emulators/restart_checks.h"
#include "emulators/window_adapter.h"

namespace emulators {

// The two restart procedures; tests put recorders in their place.
struct RestartProcedures {
    std::function<std::optional<core::RestartMarker>(
        const std::string& serial, EmulatorWindows& windows, WindowHandle top, const std::filesystem::path& config,
        const core::LogFn& activity, const core::CancelFn& cancelled, bool change_resolution,
        RestartProgress* progress)>
        bluestacks;
    std::function<core::RestartMarker(const std::string& serial, EmulatorWindows& windows, WindowHandle top,
                                      const core::LogFn& activity, const core::CancelFn& cancelled,
                                      RestartProgress* progress)>
        ldplayer;
};

// restart_bluestacks_with_required_settings and restart_ldplayer_with_required_settings.
RestartProcedures default_restart_procedures();

// Prepares one emulator (see prepare_emulator_settings). Never fails: a failure
// is logged as "<serial>: Emulator settings preparation failed: ... Bot not
// started for this instance." and answers the restart marker once a restart
// has changed something, else nothing.
core::PrepareOutcome prepare_emulator(const std::string& serial, const core::LogFn& activity,
                                      const core::CancelFn& cancelled,
                                      const RestartProcedures& restarts = default_restart_procedures());

}  // namespace emulators
