#include "emulators/restart_checks.h"

#include <algorithm>

#include "core/clock.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"
#include "emulators/display_checks.h"

namespace emulators {

bool plausible_boot_id(const std::string& text) {
    return text.size() == 36 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

std::string size_triple_text(const std::vector<std::string>& sizes) {
    std::string text = "(";
    for (const auto& s : sizes) text += (text.size() > 1 ? ", '" : "'") + s + "'";
    return text + ")";
}

void warn_portrait_resolution(const std::string& serial, const std::vector<std::string>& sizes,
                              const core::LogFn& activity) {
    if (std::find(sizes.begin(), sizes.end(), "540x960") == sizes.end()) return;
    activity(serial +
             ": Warning: 540x960 is accepted and its display settings will be left unchanged. The bot may work, "
             "but if it does not work correctly, try 960x540 instead.");
}

void verify_restarted_display(const std::string& serial, const core::LogFn& /*activity*/,
                              const core::CancelFn& cancelled) {
    auto clock = core::clock();
    const double deadline = clock->now() + VERIFY_DISPLAY_SECONDS;
    std::string finding = "Display not ready";
    while (clock->now() < deadline) {
        if (cancelled()) throw core::RuntimeError("Startup cancelled after emulator restart");
        try {
            const auto sizes = display_sizes(serial);
            if (display_sizes_allowed(sizes)) return;
            finding = "native/effective/screenshot: " + size_triple_text(sizes);
        } catch (const core::Error& e) {
            finding = e.what();
        }
        clock->sleep(VERIFY_DISPLAY_PAUSE);
    }
    throw core::RuntimeError("Native resolution verification failed after restart (" + finding +
                             "). Open emulator Display settings and select 960x540, then press Start again");
}

void remember_emulator_serial(const std::string& old_serial, const std::string& new_serial) {
    if (old_serial == new_serial) return;
    core::rekey_store_serial(old_serial, new_serial);
    core::emulatorlist().rename(old_serial, new_serial);
}

}  // namespace emulators
