#pragma once
// The device side of the ADB transport on a TCP listener: CNXN answered with a
// "device::" banner (no AUTH), OPEN answered by the DeviceModel, the answer
// sent as WRTE packets no larger than either side's maximum, one at a time
// (each waits for the host's OKAY), then CLSE. Several host connections may
// be served at once.
#include <cstdint>
#include <string>

#include "device_model.h"

namespace sim {

struct TransportOptions {
    uint32_t max_payload = 256 * 1024;
    std::string banner = "device::ro.product.name=simdevice;ro.product.model=simdevice;ro.product.device=simdevice;";
};

// Listens on 127.0.0.1:port (0: any free port). Answers the listening socket
// and stores the port; throws std::runtime_error when it cannot listen.
int listen_loopback(int& port);

// Accepts host connections for ever, each served on threads of its own.
[[noreturn]] void serve(int listen_fd, DeviceModel& model, const TransportOptions& options);

}  // namespace sim
