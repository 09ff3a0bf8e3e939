// fake_player: an emulator player for tests, copied under the name of the real
// one (HD-Player.exe for BlueStacks, dnplayer.exe for LDPlayer), because the
// program reads a process's program name from /proc/PID/exe, which resolves links.
//
//   HD-Player.exe --instance NAME
//       reads bluestacks.conf (VERADIN_FAKE_BLUESTACKS_CONF, else
//       $PROGRAMDATA/BlueStacks_nxt/bluestacks.conf): the instance's port
//       (status.adb_port when set, else adb_port) and its display (fb_width,
//       fb_height, dpi; 1600x900 at 240 when absent).
//   dnplayer.exe --ldplayer --index N --port P --size WxH --dpi D --boot-id ID
//       as the fake LDPlayer console starts it.
//
// Either way it appends one JSON line {"pid", "args", "cwd"} to
// player-launches.txt in its own folder, enters a player window with a render
// child into the simulated desktop (VERADIN_SIM_DESKTOP), and after the boot
// delay serves a simulated Android device on 127.0.0.1:PORT from this very
// process, as the real players do, under a new boot id (LDPlayer: the given
// one). Each end but a SIGKILL appends {"pid", "reason"} to player-exits.txt.
// The device's state file is device.state and its trace device.trace,
// both in the player's folder. It ends on WM_CLOSE to its window (unless told
// to ignore it), on SIGTERM or SIGKILL, and when the process named by
// VERADIN_FAKE_OWNER_PID has ended.
//
// Knobs, from fake-player.json in its folder (all optional):
//   boot_delay_ms    wait before the device listens (default 200)
//   boot_completed   what getprop sys.boot_completed answers (default "1")
//   ignore_close     true: WM_CLOSE does nothing
//   restore_ads      true: sets bst.enable_programmatic_ads back to "1" at start
//   drop_resolution  true: sets the instance's custom_resolution_selected to "0" at start
//   status_port      BlueStacks: listens on this port and writes it as the instance's
//                    status.adb_port, as BlueStacks does when it picks a new port
//   adb_connect      true: runs "adb disconnect" for 127.0.0.1:PORT before it listens
//                    and "adb connect" once it listens (a server otherwise takes
//                    seconds to bring a device back that went offline on the same port)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_model.h"
#include "platform/sim_desktop.h"
#include "transport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

volatile sig_atomic_t g_stop = 0;
void on_term(int) { g_stop = 1; }

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string new_boot_id() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ static_cast<unsigned long long>(getpid()));
    const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            id += '-';
        } else {
            id += hex[gen() % 16];
        }
    }
    id[14] = '4';
    return id;
}

// Where the quoted value of `key` stands on its line: [begin, end), or npos.
std::pair<size_t, size_t> conf_find(const std::string& conf, const std::string& key) {
    for (size_t start = 0; start < conf.size();) {
        size_t p = conf.find_first_not_of(" \t", start);
        if (p != std::string::npos && conf.compare(p, key.size(), key) == 0) {
            p = conf.find_first_not_of(" \t", p + key.size());
            if (p != std::string::npos && conf[p] == '=') {
                p = conf.find_first_not_of(" \t", p + 1);
                if (p != std::string::npos && conf[p] == '"') {
                    const size_t close = conf.find_first_of("\"\r\n", p + 1);
                    if (close != std::string::npos && conf[close] == '"') return {p + 1, close};
                }
            }
        }
        const size_t nl = conf.find('\n', start);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return {std::string::npos, std::string::npos};
}

std::string conf_value(const std::string& conf, const std::string& key) {
    const auto [b, e] = conf_find(conf, key);
    return b == std::string::npos ? std::string() : conf.substr(b, e - b);
}

std::string conf_replace(const std::string& conf, const std::string& key, const std::string& value) {
    const auto [b, e] = conf_find(conf, key);
    return b == std::string::npos ? conf : conf.substr(0, b) + value + conf.substr(e);
}

int to_int(const std::string& text, int fallback) {
    try {
        return text.empty() ? fallback : std::stoi(text);
    } catch (...) {
        return fallback;
    }
}

// Runs "adb ARGS..." (the adb on PATH, reaching the server that
// ANDROID_ADB_SERVER_PORT names), bounded to 5 s.
void run_adb(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv{const_cast<char*>("adb")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("adb", argv.data());
        _exit(127);
    }
    if (child < 0) return;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    signal(SIGTERM, on_term);
    signal(SIGPIPE, SIG_IGN);

    {
        std::error_code ec;
        json record{{"pid", getpid()}, {"args", args}, {"cwd", fs::current_path(ec).string()}};
        std::ofstream(folder / "player-launches.txt", std::ios::app) << record.dump() << "\n";
    }
    json knobs = json::object();
    if (fs::exists(folder / "fake-player.json")) knobs = json::parse(read_all(folder / "fake-player.json"), nullptr, false);
    if (!knobs.is_object()) knobs = json::object();

    bool ldplayer = false;
    std::string instance, boot_id = new_boot_id();
    int index = 0, port = 0, width = 1600, height = 900, dpi = 240;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::string next = i + 1 < args.size() ? args[i + 1] : "";
        if (a == "--ldplayer") {
            ldplayer = true;
            continue;
        }
        if (a == "--instance") instance = next;
        else if (a == "--index") index = to_int(next, 0);
        else if (a == "--port") port = to_int(next, 0);
        else if (a == "--dpi") dpi = to_int(next, dpi);
        else if (a == "--boot-id") boot_id = next;
        else if (a == "--size") {
            const auto x = next.find('x');
            width = to_int(next.substr(0, x), width);
            height = to_int(x == std::string::npos ? "" : next.substr(x + 1), height);
        } else {
            std::cerr << "fake_player: unknown argument " << a << "\n";
            return 2;
        }
        ++i;
    }

    if (!ldplayer) {
        if (instance.empty()) {
            std::cerr << "fake_player: --instance NAME is required\n";
            return 2;
        }
        fs::path conf_path;
        if (const char* c = std::getenv("VERADIN_FAKE_BLUESTACKS_CONF"); c && *c) conf_path = c;
        else conf_path = fs::path(std::getenv("PROGRAMDATA") ? std::getenv("PROGRAMDATA") : "") / "BlueStacks_nxt" / "bluestacks.conf";
        std::string conf = read_all(conf_path);
        const std::string prefix = "bst.instance." + instance + ".";
        port = to_int(conf_value(conf, prefix + "status.adb_port"), 0);
        if (port == 0) port = to_int(conf_value(conf, prefix + "adb_port"), 0);
        width = to_int(conf_value(conf, prefix + "fb_width"), width);
        height = to_int(conf_value(conf, prefix + "fb_height"), height);
        dpi = to_int(conf_value(conf, prefix + "dpi"), dpi);
        std::string changed = conf;
        if (const int status_port = knobs.value("status_port", 0); status_port > 0) {
            port = status_port;
            const std::string key = prefix + "status.adb_port";
            if (conf_find(changed, key).first != std::string::npos) {
                changed = conf_replace(changed, key, std::to_string(port));
            } else {
                const std::string brk = changed.find("\r\n") != std::string::npos ? "\r\n" : "\n";
                if (!changed.empty() && changed.back() != '\n') changed += brk;
                changed += key + "=\"" + std::to_string(port) + "\"" + brk;
            }
        }
        if (knobs.value("restore_ads", false)) changed = conf_replace(changed, "bst.enable_programmatic_ads", "1");
        if (knobs.value("drop_resolution", false))
            changed = conf_replace(changed, prefix + "custom_resolution_selected", "0");
        if (changed != conf) write_all(conf_path, changed);
    }
    if (port <= 0) {
        std::cerr << "fake_player: no ADB port\n";
        return 2;
    }

    auto desktop = platform::sim::Desktop::from_environment();
    platform::sim::Window top;
    top.class_name = ldplayer ? "LDPlayerMainFrame" : "Qt5154QWindowOwnDCIcon";
    top.title = ldplayer ? "LDPlayer-" + std::to_string(index) : "BlueStacks App Player " + instance;
    top.width = width + 16 + (ldplayer ? 38 : 0);
    top.height = height + 39;
    top.frame = {8, 31, 8, 8};
    const auto top_handle = desktop.add_window(top);
    platform::sim::Window render;
    render.parent = top_handle;
    render.class_name = ldplayer ? "RenderWindow" : "plrNativeInputWindowClass";
    render.title = ldplayer ? "TheRender" : "BlueStacks Android PluginAndroid";
    render.width = width;
    render.height = height;
    desktop.add_window(render);

    const int delay = knobs.value("boot_delay_ms", 200);
    for (int waited = 0; waited < delay && !g_stop; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    sim::DeviceState state;
    state.physical = {width, height};
    state.density = dpi;
    state.boot_id = boot_id;
    state.boot_completed = knobs.value("boot_completed", std::string("1"));
    const fs::path state_file = folder / "device.state";
    write_all(state_file, "physical-size=" + state.physical.text() + "\ndensity=" + std::to_string(dpi) +
                              "\nboot-id=" + boot_id + "\nboot-completed=" + state.boot_completed + "\n");

    // The stale entry goes before the device listens: a disconnect after that
    // could take away a device that the program (or a test) just connected.
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const bool adb_connect = knobs.value("adb_connect", false);
    if (adb_connect) run_adb({"disconnect", endpoint});

    int listen_fd = -1;
    for (int attempt = 0; attempt < 200 && listen_fd < 0 && !g_stop; ++attempt) {
        try {
            int p = port;
            listen_fd = sim::listen_loopback(p);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (listen_fd < 0) {
        std::cerr << "fake_player: cannot listen on port " << port << "\n";
        desktop.remove_windows_of(static_cast<std::uint32_t>(getpid()));
        return 1;
    }
    static sim::DeviceModel model(state, std::make_unique<sim::StaticScene>(), (folder / "device.trace").string(),
                                  state_file.string());
    std::thread([listen_fd] { sim::serve(listen_fd, model, sim::TransportOptions{}); }).detach();
    if (adb_connect) run_adb({"connect", endpoint});

    long owner = 0;
    if (const char* o = std::getenv("VERADIN_FAKE_OWNER_PID"); o && *o) owner = std::atol(o);
    const bool ignore_close = knobs.value("ignore_close", false);
    std::string reason = "SIGTERM";
    while (!g_stop) {
        for (const auto& m : desktop.take_messages(top_handle))
            if (m.message == platform::WM_CLOSE_MESSAGE && !ignore_close) {
                g_stop = 1;
                reason = "WM_CLOSE";
            }
        if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
            g_stop = 1;
            reason = "owner ended";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    desktop.remove_windows_of(static_cast<std::uint32_t>(getpid()));
    std::ofstream(folder / "player-exits.txt", std::ios::app) << json{{"pid", getpid()}, {"reason", reason}}.dump()
                                                              << "\n";
    std::_Exit(0);  // the device's threads are not joined
}
