#include "device/server_port.h"

#include <cstdlib>
#include <string>

namespace device {

int default_server_port() {
    const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
    if (!text || !*text) return 5037;
    // Only a plain decimal port counts; anything else leaves the default.
    int port = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || port > 65535) return 5037;
        port = port * 10 + (*c - '0');
    }
    return port >= 1 && port <= 65535 ? port : 5037;
}

}  // namespace device
