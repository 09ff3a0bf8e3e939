// The bot's start: connect, prepare every emulator of the run in turn, then
// verify each prepared one's display and window and start its cycle thread.
#include <map>

#include "bot/bot.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "device/adb.h"
#include "emulators/display_checks.h"
#include "emulators/display_sizes.h"
#include "emulators/preparation.h"
#include "emulators/window_fit.h"

namespace bot {

StartServices default_start_services() {
    StartServices s;
    s.prepare = [](const std::string& serial, const core::LogFn& log, const core::CancelFn& cancelled) {
        return emulators::prepare_emulator_settings(serial, log, cancelled);
    };
    s.ensure_resolution = [](const std::string& serial, const core::LogFn& log, const core::CancelFn& cancelled) {
        return emulators::ensure_emulator_resolution(serial, log, cancelled);
    };
    s.frame_size = [](const std::string& serial) { return emulators::get_emulator_frame_size(serial); };
    s.fit_window = [](const std::string& serial, const core::LogFn& log, const core::CancelFn& cancelled) {
        return emulators::ensure_emulator_window_size(serial, log, cancelled);
    };
    s.display_sizes = [](const std::string& serial) { return emulators::display_sizes(serial); };
    s.sizes_allowed = [](const std::vector<std::string>& sizes) { return emulators::display_sizes_allowed(sizes); };
    return s;
}

void Bot::begin() {
    const core::LogFn log = log_function();
    const auto stop = [] { return core::stop_requested(); };
    // Each call reads the flag afresh, so a Stop during a long step is seen.
    const auto cancelled = [] { return core::stop_requested(); };

    std::shared_ptr<device::AdbClient> client;
    std::map<std::string, device::DevicePtr> connected;
    try {
        auto adb = device::enable_adb();
        client = adb.client;
        for (const auto& d : adb.get_client_devices()) connected[d->serial()] = d;
    } catch (const core::Error& e) {
        activity(std::string("Cannot start bot: ") + e.what());
        return;
    }

    // The cycles' requests end soon after a Stop instead of at their own bounds.
    const auto cycle_client = client->stoppable(stop);
    std::vector<std::string> prepared;
    for (const auto& serial : core::unique_serials(core::emulatorlist().copy())) {
        if (stop()) break;
        if (core::startedemulators().contains(serial)) {
            activity(serial + ": Bot is already running.");
            continue;
        }
        if (!connected.count(serial)) {
            activity(serial + ": Emulator is not connected. Load Emulators and try again.");
            continue;
        }
        const auto outcome = services_.prepare(serial, log, cancelled);
        if (core::is_restart_marker(outcome)) {
            activity(serial +
                     ": Start attempt ended after emulator settings preparation. No new bot workers were started. "
                     "Open the game, wait until it is fully loaded, then press Start Bot again.");
            return;
        }
        if (std::holds_alternative<std::string>(outcome)) prepared.push_back(serial);
    }

    for (const auto& serial : prepared) {
        if (stop()) return;
        const auto device = client->device(serial);
        if (!device) {
            activity(serial + ": Device is not connected after preparation. Load Emulators again.");
            continue;
        }
        if (!services_.ensure_resolution(serial, log, cancelled)) continue;
        std::string target;
        try {
            target = services_.frame_size(serial);
        } catch (const core::Error& e) {
            activity(serial + ": Cannot read screenshot dimensions: " + e.what());
            continue;
        }
        if (!services_.fit_window(serial, log, cancelled)) continue;
        try {
            const auto sizes = services_.display_sizes(serial);
            if (!services_.sizes_allowed(sizes) || services_.frame_size(serial) != target) {
                activity(serial + ": Resolution changed during window resizing; expected " + target +
                         ". Check emulator display/orientation settings and press Start again.");
                continue;
            }
        } catch (const core::Error& e) {
            activity(serial + ": Final display verification failed: " + e.what());
            continue;
        }
        if (stop()) return;
        start_cycle_thread(serial, cycle_client.handle(serial));
    }
}

void Bot::start_cycle_thread(const std::string& serial, const device::DevicePtr& device) {
    bool listed = false;
    std::shared_ptr<core::ThreadHandle> thread;
    try {
        auto self = shared_from_this();
        // A cycle that ends by an error says so and frees its serial for a later start.
        const auto on_error = [self, serial](const std::string& error) {
            self->activity(serial + " - Bot stopped after an error: " + error);
            core::startedemulators().remove(serial);
        };
        core::startedemulators().append(serial);
        listed = true;
        thread = core::spawn_thread(
            "cycle " + serial,
            [self, serial, device] {
                try {
                    self->startbtn2(serial, device);
                } catch (const device::RequestStopped&) {
                    // A request cut short by Stop: the cycle ends as at any stop.
                }
            },
            on_error);
        core::threads().append(thread);
        activity("Connected to: " + serial);
    } catch (const std::exception& e) {
        if (listed) core::startedemulators().remove(serial);
        if (thread) core::threads().remove(thread);
        activity(serial + ": Could not start bot: " + e.what());
    }
}

}  // namespace bot
