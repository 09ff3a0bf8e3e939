#pragma once
// "Load Emulators" of the list window, apart from its widgets: polling the
// ADB server's device list, storing the new serials, the rows to show.
#include <functional>
#include <string>
#include <vector>

#include "core/store.h"
#include "core/types.h"

namespace legacy {

// The serials the ADB server lists at that moment, in its order.
using DeviceLister = std::function<std::vector<std::string>()>;
// Makes sure the ADB server answers and gives its lister; throws on failure.
using AdbConnector = std::function<DeviceLister()>;

// The local server through enable_adb.
AdbConnector local_adb_connector();

struct PollResult {
    std::vector<std::string> listing;  // the last listing taken
    size_t count = 0;                  // 0: no device was ever counted
};

// Lists until two listings a wait apart agree on a non-zero number of devices,
// for up to 10 s of core::clock() (a pass that has begun runs to its end). The
// waits are the stop-aware wait; a set stop flag ends the polling after its
// pass. A listing without devices is followed by a short wait, not at once.
// `cancelled` answering true (the window closed) ends the polling at once.
PollResult poll_devices(const DeviceLister& list, const core::CancelFn& cancelled = {});

// The stop-aware wait after an empty listing, before the next one.
inline constexpr double EMPTY_LISTING_WAIT = 0.2;

// Stores every serial of the listing that is not yet in emulatorlist, in
// order: a new serial gets a new record; every one joins emulatorlist. Serials
// of 40 characters or more and repeats are passed over.
void register_devices(core::EmulatorStore& db, const std::vector<std::string>& listing);

// The rows after a load: for each serial of emulatorlist the display name of
// its first record, or the serial itself.
std::vector<std::string> emulator_rows(core::EmulatorStore& db);

// The text a row shows for a record: its displayname, else its name.
std::string row_label(const core::Json& record);

}  // namespace legacy
