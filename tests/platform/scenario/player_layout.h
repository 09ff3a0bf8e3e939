#pragma once
// The window trees of the scenario's player programs, shared by the Win32
// player (real windows) and the simulated one (windows of the simulated
// desktop), so both lay out their children alike when their size changes.
//
// BlueStacks-like: a framed top-level window; its client area holds the render
// window and, along the right edge, a side bar.
// LDPlayer-like: a frameless top-level window; a title strip along the top and
// a tool bar along the right edge leave the rest to the render window.
#include <algorithm>
#include <string>

namespace scenario {

enum class PlayerKind { BlueStacks, LDPlayer };

inline constexpr int SIDE_BAR_WIDTH = 40;
inline constexpr int TOOL_BAR_WIDTH = 38;
inline constexpr int TITLE_STRIP_HEIGHT = 32;

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct PlayerLayout {
    Box render;
    Box bar;
};

struct PlayerClasses {
    const char* top;
    const char* render;
    const char* bar;
};

inline PlayerClasses player_classes(PlayerKind kind) {
    if (kind == PlayerKind::BlueStacks) return {"Qt5154QWindowOwnDCIcon", "plrNativeInputWindowClass", "Qt5154QWindowIcon"};
    return {"LDPlayerMainFrame", "RenderWindow", "LDPlayerToolBar"};
}

// The children's places in a client area of `width` x `height`.
inline PlayerLayout player_layout(PlayerKind kind, int width, int height) {
    if (kind == PlayerKind::BlueStacks)
        return {{0, 0, std::max(0, width - SIDE_BAR_WIDTH), height},
                {std::max(0, width - SIDE_BAR_WIDTH), 0, SIDE_BAR_WIDTH, height}};
    return {{0, TITLE_STRIP_HEIGHT, std::max(0, width - TOOL_BAR_WIDTH), std::max(0, height - TITLE_STRIP_HEIGHT)},
            {std::max(0, width - TOOL_BAR_WIDTH), 0, TOOL_BAR_WIDTH, height}};
}

// The client area that gives the render window `width` x `height`.
inline Box client_for_render(PlayerKind kind, int width, int height) {
    if (kind == PlayerKind::BlueStacks) return {0, 0, width + SIDE_BAR_WIDTH, height};
    return {0, 0, width + TOOL_BAR_WIDTH, height + TITLE_STRIP_HEIGHT};
}

// Command line: --kind bluestacks|ldplayer --render WxH [--title T]
// [--slow-restore MS] [--owner PID: end when that process ends]
struct PlayerOptions {
    PlayerKind kind = PlayerKind::BlueStacks;
    int render_width = 900;
    int render_height = 500;
    std::string title;
    int slow_restore_ms = 0;
    unsigned long owner = 0;
};

inline bool parse_player_options(int argc, char** argv, PlayerOptions* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--kind") {
            if (value != "bluestacks" && value != "ldplayer") return false;
            o->kind = value == "bluestacks" ? PlayerKind::BlueStacks : PlayerKind::LDPlayer;
        } else if (key == "--render") {
            const auto x = value.find('x');
            if (x == std::string::npos) return false;
            o->render_width = std::stoi(value.substr(0, x));
            o->render_height = std::stoi(value.substr(x + 1));
        } else if (key == "--title") {
            o->title = value;
        } else if (key == "--slow-restore") {
            o->slow_restore_ms = std::stoi(value);
        } else if (key == "--owner") {
            o->owner = std::stoul(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

}  // namespace scenario
