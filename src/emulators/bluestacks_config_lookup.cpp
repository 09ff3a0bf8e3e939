// Which bluestacks.conf holds a serial's ADB port.
#include "core/errors.h"
#include "device/bluestacks_ports.h"
#include "emulators/bluestacks_config.h"
#include "emulators/bluestacks_settings.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

// The whole file, or no value when it does not exist; core::OsError otherwise.
std::optional<std::string> read_if_present(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    return read_file_bytes(path);
}

}  // namespace

fs::path bluestacks_config_for_serial(const std::string& serial) {
    const auto port = device::local_adb_port(serial);
    if (!port) throw core::RuntimeError("Unsupported local BlueStacks serial: " + serial);
    std::vector<fs::path> matches;
    for (const auto& path : device::bluestacks_config_paths()) {
        const auto data = read_if_present(path);
        if (!data) continue;
        for (const int p : device::adb_ports_in_config(*data))
            if (p == *port) {
                matches.push_back(path);
                break;
            }
    }
    if (matches.size() != 1)
        throw core::RuntimeError("Cannot uniquely find the BlueStacks configuration for port " +
                                 std::to_string(*port) + ". Disable gameplay ads in BlueStacks Settings > Preferences.");
    return matches.front();
}

}  // namespace emulators
