#pragma once
// Where the program finds its own files and helper programs. Relative paths
// resolve against the working directory.
#include <filesystem>

namespace core {

// "platform-tools/adb" (adb.exe on Windows), relative to the working directory.
std::filesystem::path adb_program();

// The OCR program, fixed from the working directory at start.
std::filesystem::path ocr_program();
void set_ocr_program_from(const std::filesystem::path& working_directory);

// The name an executable has on this system: "name.exe" on Windows.
std::filesystem::path executable_name(const std::filesystem::path& base);

}  // namespace core
