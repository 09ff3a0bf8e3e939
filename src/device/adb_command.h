#pragma once
// Single runs of the ADB program against one device.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The program path followed by the arguments, in order.
std::vector<std::string> build_command(const std::filesystem::path& program_path,
                                       const std::vector<std::string>& args);

// "adb -s SERIAL ARGS..." bounded to 5 s. Text mode answers standard output and
// fails with the output as its sentence on an error phrase; binary mode answers
// standard output as it is. OsError when adb cannot start, ExternalProgramError
// on a non-zero exit or the time-out, RuntimeError for an empty serial and for
// output past a shell answer's limit (text) or a screenshot's (binary).
std::string emulator_adb(const std::string& serial, const std::vector<std::string>& args,
                         bool binary = false);

// The dotted package name before "/" on the first resumed-activity line of
// "dumpsys activity activities" output, or none.
std::optional<std::string> parse_foreground_package(const std::string& dumpsys_output);

// The package of the resumed activity; RuntimeError when none can be read.
std::string foreground_android_package(const std::string& serial);

}  // namespace device
