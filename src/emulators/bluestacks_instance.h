#pragma once
// Which program runs behind an emulator window, and which BlueStacks instance
// answers on an ADB serial, so that a restart never stops another application
// or relaunches the wrong instance.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emulators {

// The program path of process `pid` through the process services (nothing else
// is started). core::RuntimeError "Cannot inspect emulator process PID ...",
// "Cannot read executable path for PID ..." or "Windows returned an empty
// executable path for PID ...". The process handle is always closed.
std::string windows_process_executable(std::uint32_t pid);

// One port line "bst.instance.NAME.adb_port = "5555"" (or status.adb_port).
struct PortLine {
    std::string instance;
    bool status = false;  // status.adb_port: the port of the running instance
    long long port = 0;   // -1 when the digits are too many for a port
    bool operator==(const PortLine&) const = default;
};

// The port lines of the content, in file order: of every instance whose name is
// ASCII letters, digits, "_" and "-", or with `instance` given, of that name
// matched literally. Blanks around "=" never cross a line break.
std::vector<PortLine> bluestacks_port_lines(const std::string& data,
                                            const std::optional<std::string>& instance = std::nullopt);

// The two ADB ports of one instance as its port lines give them (the line
// nearest the end of the file counts); absent kinds have no value.
struct InstancePorts {
    std::optional<long long> adb_port;
    std::optional<long long> status_adb_port;
    bool operator==(const InstancePorts&) const = default;
};

// The instances of the configuration content whose names are ASCII letters,
// digits, "_" and "-", in the order of their first port line. Ports too large
// to be ports read as -1.
std::vector<std::pair<std::string, InstancePorts>> bluestacks_port_map(const std::string& data);

// The instance names that serve `port`: those running on it (status.adb_port),
// else those configured for it whose status port is absent, 0 or the port.
std::vector<std::string> bluestacks_instances_for_port(const std::string& data, int port);

// "['a', 'b']"
std::string name_list_text(const std::vector<std::string>& names);
// 'C:\\path' with backslashes doubled; "it's" in double quotes when it holds a single quote only.
std::string quoted_path_text(const std::string& path);

// The one instance of the file at `path` that serves the serial's port.
// core::RuntimeError "Cannot map serial ... to a BlueStacks instance" for a serial
// without a local port (the file is not read), "Cannot uniquely map ... No
// process was stopped" unless exactly one instance serves it; core::OsError
// when the file cannot be read.
std::string bluestacks_instance_for_serial(const std::filesystem::path& path, const std::string& serial);

struct LaunchInfo {
    std::string program;   // the player's program path as the system reports it
    std::string instance;  // the instance to pass after "--instance"
    bool operator==(const LaunchInfo&) const = default;
};

// Verifies that process `pid` runs HD-Player.exe (any case), then finds the
// serial's instance. core::RuntimeError "Expected BlueStacks HD-Player.exe, but
// PID ... No process was stopped" for another program (the file is not read).
LaunchInfo bluestacks_launch_info(std::uint32_t pid, const std::filesystem::path& path, const std::string& serial);

// The file name of a path in either separator style: the part after the last
// backslash or slash.
std::string path_file_name(const std::string& path);

}  // namespace emulators
