// fake_ldconsole: an LDPlayer console for tests, copied as ldconsole.exe (or
// dnconsole.exe) into a folder that also holds a copy of fake_player named
// dnplayer.exe. Its instances live in ldconsole-state.json beside it:
//
//   { "instances": [ { "index": 0, "name": "LDPlayer", "port": 5557,
//                      "width": 1280, "height": 720, "dpi": 240,
//                      "boot_id": "", "pid": 0 } ],
//     "faults": { ... } }
//
// Commands (each call is appended to ldconsole-calls.txt, arguments joined by blanks):
//   list2                          index,name,top,render,running,pid,vm_pid per instance;
//                                  a stopped one reads index,name,0,0,0,-1,-1
//   list                           the names
//   launch --index N               starts dnplayer.exe for the instance under a new boot id
//                                  (on "next_port" from then on, when the instance has one)
//   quit --index N                 asks the player to end (SIGTERM); does not wait
//   modify --index N --resolution W,H,DPI   the display of the next launch
//   adb --index N --command TEXT   for "shell cat /proc/sys/kernel/random/boot_id": the
//                                  running instance's boot id; "error: device offline" otherwise
// A running instance is one whose player process lives; its windows are read
// from the simulated desktop (VERADIN_SIM_DESKTOP).
//
// Faults (all optional): "quit_ignored": true (quit does nothing), "vanish_on_quit":
// true (the instance leaves the list), "<command>_error": "text" (the command prints
// the text and changes nothing), "stale_boot_id_calls": N (after each launch, the
// first N adb calls print the boot id before it), "exit_code": N (every command ends with N),
// "quit_row": {"running": R, "pid": P, "vm_pid": V} (after a quit, list2 shows these
// three fields for the instance until its next launch, as a console does while an
// instance shuts down).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux_processes.h"
#include "platform/sim_desktop.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A zombie has ended. (Reading /proc with a stream throws when the process ends meanwhile.)
bool alive(long pid) { return pid > 0 && pid <= 0xFFFFFFFFL && platform::linux_process_running(static_cast<std::uint32_t>(pid)); }

std::string new_boot_id() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<unsigned long long>(rd()) << 32) ^ rd());
    const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 36; ++i) id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[gen() % 16];
    id[14] = '4';
    return id;
}

// Starts the player detached (it outlives this console) and answers its pid.
long start_player(const fs::path& program, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) dup2(null, 0), dup2(null, 1), dup2(null, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        const long pid = grandchild;
        (void)!write(pipe_fds[1], &pid, sizeof pid);
        _exit(0);
    }
    close(pipe_fds[1]);
    long pid = 0;
    if (read(pipe_fds[0], &pid, sizeof pid) != sizeof pid) pid = 0;
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    return pid;
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    const fs::path state_path = folder / "ldconsole-state.json";
    {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        std::ofstream(folder / "ldconsole-calls.txt", std::ios::app) << line << "\n";
    }
    json state = json::object();
    {
        std::ifstream in(state_path);
        if (in) state = json::parse(in, nullptr, false);
        if (!state.is_object()) state = json::object();
    }
    json& faults = state["faults"];
    if (!faults.is_object()) faults = json::object();
    json& instances = state["instances"];
    if (!instances.is_array()) instances = json::array();
    const int exit_code = faults.value("exit_code", 0);
    const auto save = [&] { std::ofstream(state_path, std::ios::trunc) << state.dump(2); };

    if (args.empty()) {
        std::cout << "error: no command\n";
        return 1;
    }
    const std::string command = args[0];
    if (const auto text = faults.value(command + "_error", std::string()); !text.empty()) {
        std::cout << text << "\n";
        return exit_code;
    }
    const auto find = [&](const std::string& index_text) -> json* {
        for (auto& i : instances)
            if (std::to_string(i.value("index", -1)) == index_text) return &i;
        return nullptr;
    };

    if (command == "list2" || command == "list") {
        const auto desktop = platform::sim::Desktop::from_environment().read();
        for (const auto& i : instances) {
            if (command == "list") {
                std::cout << i.value("name", std::string()) << "\n";
                continue;
            }
            const long pid = i.value("pid", 0L);
            long long top = 0, render = 0;
            const bool running = alive(pid);
            if (const auto& row = i.value("quit_row", json()); row.is_object()) {
                std::cout << i.value("index", 0) << "," << i.value("name", std::string()) << ",0,0,"
                          << row.value("running", 0) << "," << row.value("pid", -1L) << ","
                          << row.value("vm_pid", -1L) << "\r\n";
                continue;
            }
            if (running)
                for (const auto& w : desktop.windows)
                    if (w.pid == static_cast<std::uint32_t>(pid) && w.parent == 0 && top == 0) top = w.handle;
            if (top)
                for (const auto& w : desktop.windows)
                    if (w.parent == top && render == 0) render = w.handle;
            std::cout << i.value("index", 0) << "," << i.value("name", std::string()) << "," << top << "," << render
                      << "," << (running ? 1 : 0) << "," << (running ? pid : -1) << "," << (running ? pid : -1)
                      << "\r\n";
        }
        return exit_code;
    }
    json* instance = find(option(args, "--index"));
    if (!instance) {
        std::cout << "player index not found\n";
        return exit_code;
    }
    if (command == "launch") {
        if (instance->erase("quit_row")) save();
        if (!alive(instance->value("pid", 0L))) {
            if (const int next = instance->value("next_port", 0); next > 0) {
                (*instance)["port"] = next;
                instance->erase("next_port");
            }
            (*instance)["previous_boot_id"] = instance->value("boot_id", std::string());
            (*instance)["stale_calls_left"] = faults.value("stale_boot_id_calls", 0);
            (*instance)["boot_id"] = new_boot_id();
            const long pid = start_player(
                folder / "dnplayer.exe",
                {"--ldplayer", "--index", std::to_string(instance->value("index", 0)), "--port",
                 std::to_string(instance->value("port", 0)), "--size",
                 std::to_string(instance->value("width", 1280)) + "x" + std::to_string(instance->value("height", 720)),
                 "--dpi", std::to_string(instance->value("dpi", 240)), "--boot-id",
                 (*instance)["boot_id"].get<std::string>()});
            (*instance)["pid"] = pid;
            save();
        }
    } else if (command == "quit") {
        if (faults.value("vanish_on_quit", false)) {
            const long pid = instance->value("pid", 0L);
            if (alive(pid)) kill(static_cast<pid_t>(pid), SIGTERM);
            for (size_t k = 0; k < instances.size(); ++k)
                if (&instances[k] == instance) {
                    instances.erase(k);
                    break;
                }
            save();
        } else if (!faults.value("quit_ignored", false)) {
            const long pid = instance->value("pid", 0L);
            if (alive(pid)) kill(static_cast<pid_t>(pid), SIGTERM);
            if (faults.contains("quit_row")) {
                (*instance)["quit_row"] = faults["quit_row"];
                save();
            }
        }
    } else if (command == "modify") {
        const std::string resolution = option(args, "--resolution");
        int w = 0, h = 0, d = 0;
        if (std::sscanf(resolution.c_str(), "%d,%d,%d", &w, &h, &d) != 3) {
            std::cout << "invalid resolution\n";
            return exit_code;
        }
        (*instance)["width"] = w;
        (*instance)["height"] = h;
        (*instance)["dpi"] = d;
        save();
    } else if (command == "adb") {
        if (!alive(instance->value("pid", 0L))) {
            std::cout << "error: device offline\n";
            return exit_code;
        }
        const std::string what = option(args, "--command");
        if (what != "shell cat /proc/sys/kernel/random/boot_id") {
            std::cout << "error: unsupported command\n";
            return exit_code;
        }
        if (const int stale = instance->value("stale_calls_left", 0); stale > 0) {
            (*instance)["stale_calls_left"] = stale - 1;
            save();
            std::cout << instance->value("previous_boot_id", std::string()) << "\r\n";
        } else {
            std::cout << instance->value("boot_id", std::string()) << "\r\n";
        }
    } else {
        std::cout << "error: unknown command " << command << "\n";
        return 1;
    }
    return exit_code;
}
