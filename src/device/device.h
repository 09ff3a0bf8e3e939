#pragma once
// One Android device reached through the ADB server: shell commands and screenshots.
#include <memory>
#include <string>

namespace device {

class Device {
public:
    virtual ~Device() = default;
    // The serial the ADB server lists the device under.
    virtual std::string serial() const = 0;
    // Runs a shell command; answers its whole output (UTF-8, invalid bytes replaced).
    virtual std::string shell(const std::string& command) = 0;
    // A screenshot as the bytes of a PNG file (CR LF damage of old shells repaired).
    virtual std::string screencap() = 0;
};

using DevicePtr = std::shared_ptr<Device>;

}  // namespace device
