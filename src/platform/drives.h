#pragma once
// Drive roots. Some emulator programs are looked for at fixed places on the
// drives C:, D: and E:. On Windows a drive's root is "C:\"; elsewhere the
// folder named by VERADIN_SIM_DRIVES holds one folder per drive letter
// ("C", "D", ...), so tests can lay out such drives. Without it there are none.
#include <filesystem>
#include <optional>

namespace platform {

inline constexpr const char* SIM_DRIVES_ENV = "VERADIN_SIM_DRIVES";

// The root of drive `letter` ('C'), or no value when this system has none.
std::optional<std::filesystem::path> drive_root(char letter);

}  // namespace platform
