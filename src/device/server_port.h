#pragma once

namespace device {

// The local ADB server's port: 5037, unless ANDROID_ADB_SERVER_PORT names
// another (as the adb program itself reads it).
int default_server_port();

}  // namespace device
