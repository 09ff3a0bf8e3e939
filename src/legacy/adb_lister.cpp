#include <memory>

#include "device/adb.h"
#include "legacy/device_loader.h"

namespace legacy {

AdbConnector local_adb_connector() {
    return [] {
        auto adb = std::make_shared<device::Adb>(device::enable_adb());
        return DeviceLister([adb] {
            std::vector<std::string> serials;
            for (const auto& d : adb->get_client_devices()) serials.push_back(d->serial());
            return serials;
        });
    };
}

}  // namespace legacy
