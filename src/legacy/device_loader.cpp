#include "legacy/device_loader.h"

#include <algorithm>

#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/run_state.h"

namespace legacy {

namespace {

const char* const PLACEHOLDER_MARK = "No emulators";

}  // namespace

namespace {

// The stop-aware wait (1.2 times `timeout`, ends early when the stop flag is
// set) that also ends when `cancelled` answers true; false in that case.
bool wait_unless_cancelled(double timeout, const core::CancelFn& cancelled) {
    auto clock = core::clock();
    const double limit = timeout * 1.2;
    const double start = clock->now();
    while (!core::stop_key.load()) {
        if (cancelled && cancelled()) return false;
        if (clock->now() - start >= limit) break;
        clock->sleep(0.01);
    }
    return !(cancelled && cancelled());
}

}  // namespace

PollResult poll_devices(const DeviceLister& list, const core::CancelFn& cancelled) {
    PollResult r;
    auto clock = core::clock();
    const double deadline = clock->now() + 10.0;
    auto wait = [&](double timeout) { return wait_unless_cancelled(timeout, cancelled); };
    while (clock->now() < deadline) {
        r.listing = list();
        if (!r.listing.empty()) {
            if (r.count > 0) {
                if (!wait(0.5)) return r;
                r.listing = list();
                if (r.listing.size() == r.count) break;
            }
            if (!wait(0.5)) return r;
            r.listing = list();
            r.count = r.listing.size();
            if (!wait(0.5)) return r;
        } else if (!wait(EMPTY_LISTING_WAIT)) {
            return r;
        }
        if (core::stop_key.load()) break;
    }
    return r;
}

void register_devices(core::EmulatorStore& db, const std::vector<std::string>& listing) {
    std::vector<std::string> handled;
    for (const auto& serial : listing) {
        if (serial.size() >= 40) continue;
        if (std::find(handled.begin(), handled.end(), serial) != handled.end()) continue;
        if (core::emulatorlist().contains(serial)) continue;
        handled.push_back(serial);
        // A serial already stored (added elsewhere since the window opened)
        // joins the run by its serial, like a new one.
        core::emulatorlist().append(serial);
        if (!db.search(core::where("name", serial)).empty()) continue;
        core::wait(0.1);
        // Checked again under the store's lock: the main window or another
        // program may have added it meanwhile.
        db.insert_unless(core::where("name", serial), core::new_emulator_record(serial));
    }
}

std::string row_label(const core::Json& record) {
    for (const char* key : {"displayname", "name"}) {
        auto it = record.find(key);
        if (it != record.end() && !it->is_null())
            return it->is_string() ? it->get<std::string>() : core::dump_json_text(*it);
    }
    return {};
}

std::vector<std::string> emulator_rows(core::EmulatorStore& db) {
    std::vector<std::string> rows;
    for (const auto& entry : core::emulatorlist().copy()) {
        if (entry.find(PLACEHOLDER_MARK) != std::string::npos) continue;
        const auto found = db.search(core::where("name", entry));
        rows.push_back(found.empty() ? entry : row_label(found.front().record));
    }
    return rows;
}

}  // namespace legacy
