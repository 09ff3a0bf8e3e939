#pragma once
// The ADB host protocol client and the two holders that use it: Adb for the
// bot's start and ADBHelper for "Load Emulators".
#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/server_port.h"

namespace device {

// Speaks the host protocol to one ADB server; one TCP connection per request,
// so one client serves several threads. Every request is bounded.
class AdbClient {
public:
    explicit AdbClient(std::string host = "127.0.0.1", int port = default_server_port());
    const std::string& host() const { return host_; }
    int port() const { return port_; }

    std::string version();
    std::vector<DevicePtr> devices();
    // The first listed device whose serial equals `serial` exactly, or null.
    DevicePtr device(const std::string& serial);

private:
    std::string host_;
    int port_;
};

struct Adb {
    explicit Adb(const std::string& host = "127.0.0.1", int port = default_server_port());
    std::shared_ptr<AdbClient> client;

    std::vector<DevicePtr> get_client_devices();
    DevicePtr get_device(const std::string& host = "127.0.0.1", int port = 5555);
    DevicePtr connect_to_device(const std::string& host = "127.0.0.1", int port = 5555);
};

// Makes sure the server answers (starting a local one when needed) and attaches
// the BlueStacks ports; throws core::RuntimeError with the user's sentence.
Adb enable_adb(const std::string& host = "127.0.0.1", int port = default_server_port());

// The Setup tab's link: never fails, prints its errors to standard output.
class ADBHelper {
public:
    ADBHelper();
    void connect();
    std::vector<std::string> list_serials();
    bool has_client() const { return client_ != nullptr; }

private:
    std::shared_ptr<AdbClient> client_;
    std::string host_ = "127.0.0.1";
    int port_;
};

}  // namespace device
