#include "support/emulators/emulator_desktop.h"

#include <cstdlib>

namespace testsupport {

EmulatorDesktop::EmulatorDesktop() : desktop_(dir_ / "desktop.json") {
    desktop_.write(platform::sim::DesktopState{});
    fs::create_directories(dir_ / "bin");
    write_script(dir_ / "bin" / "netstat.exe",
                 "echo '  Proto  Local Address          Foreign Address        State           PID'\n"
                 "cat '" + (dir_ / "listeners.txt").string() + "' 2>/dev/null\n");
    write_script(dir_ / "bin" / "powershell.exe", "exit 1\n");
    const char* path = std::getenv("PATH");
    env_.push_back(std::make_unique<ScopedEnv>(platform::sim::DESKTOP_ENV, file().string()));
    env_.push_back(std::make_unique<ScopedEnv>("PATH", (dir_ / "bin").string() + ":" + (path ? path : "")));
    env_.push_back(std::make_unique<ScopedEnv>("LDPLAYER_CONSOLE", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("PROGRAMDATA", (dir_ / "ProgramData").string()));
    write_file(bluestacks_conf(), conf_text_);
}

fs::path EmulatorDesktop::bluestacks_conf() const { return dir_ / "ProgramData" / "BlueStacks_nxt" / "bluestacks.conf"; }

EmulatorDesktop::~EmulatorDesktop() {
    while (!env_.empty()) env_.pop_back();
}

EmulatorDesktop::Player EmulatorDesktop::add_emulator(int adb_port, int width, int height, std::uint32_t pid) {
    Player p;
    p.pid = pid ? pid : next_pid_++;
    platform::sim::Window top;
    top.pid = p.pid;
    top.class_name = "Qt5154QWindowIcon";
    top.title = "Emulator " + std::to_string(adb_port);
    top.frame = {8, 31, 8, 8};
    top.width = width + 16;
    top.height = height + 39;
    p.top = desktop_.add_window(top);
    platform::sim::Window render;
    render.parent = p.top;
    render.pid = p.pid;
    render.class_name = "BlueStacksApp";
    render.width = width;
    render.height = height;
    p.render = desktop_.add_window(render);
    netstat_lines_ += "  TCP    127.0.0.1:" + std::to_string(adb_port) + "        0.0.0.0:0              LISTENING       " +
                      std::to_string(p.pid) + "\n";
    write_file(dir_ / "listeners.txt", netstat_lines_);
    const std::string key = "bst.instance.Emu" + std::to_string(adb_port) + ".";
    const std::string port = "\"" + std::to_string(adb_port) + "\"\r\n";
    conf_text_ += key + "adb_port=" + port + key + "status.adb_port=" + port + key + "fb_width=\"960\"\r\n" + key +
                  "fb_height=\"540\"\r\n" + key + "dpi=\"160\"\r\n";
    write_file(bluestacks_conf(), conf_text_);
    return p;
}

std::string EmulatorDesktop::render_size(const Player& player) const {
    const auto w = desktop_.window(player.render);
    if (!w) return "";
    return std::to_string(w->client_width()) + "x" + std::to_string(w->client_height());
}

std::vector<std::pair<std::string, std::optional<std::string>>> EmulatorDesktop::environment() const {
    const char* path = std::getenv("PATH");
    return {{platform::sim::DESKTOP_ENV, file().string()},
            {"PATH", path ? std::string(path) : std::string()},
            {"LDPLAYER_CONSOLE", std::nullopt},
            {"PROGRAMDATA", (dir_ / "ProgramData").string()}};
}

}  // namespace testsupport
