#pragma once
// The local ADB server and the ADB ports of BlueStacks instances on this PC.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/server_port.h"
#include "platform/environment.h"

namespace device {

class AdbClient;

// The local ADB port behind a serial: "emulator-N" is N+1; "127.0.0.1:N",
// "localhost:N" and "[::1]:N" are N; anything else (or a number out of range) none.
std::optional<int> local_adb_port(const std::string& serial);

// "adb -P PORT start-server", bounded to 15 s; RuntimeError with the user's sentence.
void start_adb_server(int port = default_server_port());

// Candidate bluestacks.conf files: PROGRAMDATA's data folders, then registered
// ones, each once (compared as Windows compares paths). Needs no Qt.
std::vector<std::filesystem::path> bluestacks_config_paths();

// Ports read from those files, ascending, always with 5555, never 5037.
std::vector<int> bluestacks_adb_ports();

// The ports of one configuration file's bytes (UTF-8, optional byte-order
// mark, any line ending), ascending, without 5037 and out-of-range numbers.
std::vector<int> adb_ports_in_config(const std::string& bytes);

// %NAME%, $NAME and ${NAME} replaced by the variable's value (the platform's).
using platform::expand_environment_references;

// Attaches every BlueStacks port the server does not list yet; never fails.
void connect_bluestacks(AdbClient& client);

}  // namespace device
