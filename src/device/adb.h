#pragma once
// The ADB host protocol client and the two holders that use it: Adb for the
// bot's start and ADBHelper for "Load Emulators".
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "device/device.h"
#include "device/png_header.h"
#include "device/server_port.h"

namespace device {

// Bounds of every request of an AdbClient, in seconds.
struct AdbTimeouts {
    double connect = 5;  // opening the connection to the server
    double idle = 10;    // waiting for the next byte (a hung device ends here)
    double total = 120;  // one whole request, however slowly bytes trickle in
};

// A request given up because the client's stop test answered true.
class RequestStopped : public core::RuntimeError {
public:
    using core::RuntimeError::RuntimeError;
};

// The bounds new clients take; tests shorten them.
AdbTimeouts default_adb_timeouts();
void set_default_adb_timeouts(const AdbTimeouts& timeouts);

// Speaks the host protocol to one ADB server; one TCP connection per request,
// so one client serves several threads. Every request is bounded.
class AdbClient {
public:
    explicit AdbClient(std::string host = "127.0.0.1", int port = default_server_port(),
                       AdbTimeouts timeouts = default_adb_timeouts());
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const AdbTimeouts& timeouts() const { return timeouts_; }

    // The server's version as hexadecimal text; success means the server answers.
    std::string version();
    std::vector<DevicePtr> devices();
    // The first listed device whose serial equals `serial` exactly, or null.
    DevicePtr device(const std::string& serial);

    // A handle for `serial` without asking the server whether it lists it.
    // RuntimeError for an empty serial: the server would pick any device.
    DevicePtr handle(const std::string& serial) const;

    // The same server, where every request also ends with RequestStopped
    // within about a second once `stopped` answers true.
    AdbClient stoppable(core::CancelFn stopped) const;

    // Runs a command on the device's shell and answers its raw output bytes,
    // at most `limit` of them (RuntimeError naming the device past that).
    std::string shell_bytes(const std::string& serial, const std::string& command,
                            size_t limit = kMaxShellAnswerBytes) const;

private:
    std::string host_;
    int port_;
    AdbTimeouts timeouts_;
    core::CancelFn stopped_;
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
