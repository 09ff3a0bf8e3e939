#pragma once
// Where the program finds its own files and helper programs. Relative paths
// resolve against the working directory.
#include <filesystem>
#include <string>

namespace core {

// "platform-tools/adb" (adb.exe on Windows), relative to the working directory.
std::filesystem::path adb_program();

// The OCR program, fixed from the working directory at start.
std::filesystem::path ocr_program();
void set_ocr_program_from(const std::filesystem::path& working_directory);

// The name an executable has on this system: "name.exe" on Windows.
std::filesystem::path executable_name(const std::filesystem::path& base);

// A path given as UTF-8 text, and a path as UTF-8 text (for messages and for
// programs that take UTF-8). Paths reach files only this way: on Windows a
// path made from narrow text is read in the ANSI code page, which cannot name
// a folder such as "Café 漢字".
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace core
