#include "platform/drives.h"

#include <cstdlib>

namespace platform {

std::optional<std::filesystem::path> drive_root(char letter) {
#ifdef _WIN32
    return std::filesystem::path(std::string(1, letter) + ":\\");
#else
    const char* root = std::getenv(SIM_DRIVES_ENV);
    if (!root || !*root) return std::nullopt;
    return std::filesystem::path(root) / std::string(1, letter);
#endif
}

}  // namespace platform
