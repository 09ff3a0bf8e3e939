#pragma once
// Process-wide constants fixed at start.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace core {

inline constexpr std::string_view APP_NAME = "Veradin Bot Morvane";
inline constexpr std::string_view ICON_PATH = "veradinbots.ico";
inline constexpr std::string_view ACCENT_COLOR = "#6EA8FE";

inline constexpr std::array<std::string_view, 2> BLUESTACKS_RENDER_CLASSES = {
    "bluestacksapp", "plrnativeinputwindowclass"};

struct DisplaySize {
    int width;
    int height;
    bool operator==(const DisplaySize&) const = default;
};
inline constexpr DisplaySize PREFERRED_EMULATOR_SIZE{960, 540};
inline constexpr std::array<std::string_view, 2> ALLOWED_EMULATOR_RESOLUTIONS = {"960x540",
                                                                                 "540x960"};
inline constexpr int EMULATOR_TARGET_DPI = 160;

// The marker with which preparation tells the start that an emulator was
// restarted and the attempt ends. Its own type: it equals no serial, no
// "nothing", no number.
struct RestartMarker {
    bool operator==(const RestartMarker&) const = default;
};
inline constexpr RestartMarker EMULATOR_RESTARTED_STOP_START{};

// What preparing one emulator answers: nothing (skip it), the serial (ready),
// or the restart marker (the attempt ends).
using PrepareOutcome = std::variant<std::monostate, std::string, RestartMarker>;

inline bool is_restart_marker(const PrepareOutcome& o) {
    return std::holds_alternative<RestartMarker>(o);
}

}  // namespace core
