/*
 * Builds the paths of two external programs and converts paths to and from UTF-8. The OCR
 * program's path is shared state, set and read under one mutex.
 */
#include "core/paths.h"

#include <mutex>

namespace core {
namespace {
std::mutex& ocr_mutex() {
    // Allocated once and never destroyed, so it stays usable during shutdown.
    static auto* m = new std::mutex;
    return *m;
}
std::filesystem::path& ocr_path() {
    static auto* p = new std::filesystem::path;
    return *p;
}
}  // namespace

std::filesystem::path executable_name(const std::filesystem::path& base) {
#ifdef _WIN32
    return std::filesystem::path(base).concat(".exe");
#else
    return base;
#endif
}

std::filesystem::path adb_program() {
    return executable_name(std::filesystem::path("platform-tools") / "adb");
}

std::filesystem::path ocr_program() {
    std::lock_guard lock(ocr_mutex());
    // Until a path is set, the current directory is looked up at each call, so the result follows
    // a change of directory.
    if (ocr_path().empty())
        return std::filesystem::current_path() / executable_name(std::filesystem::path("Tesseract-OCR") / "tesseract");
    return ocr_path();
}

void set_ocr_program_from(const std::filesystem::path& working_directory) {
    std::lock_guard lock(ocr_mutex());
    ocr_path() = working_directory / executable_name(std::filesystem::path("Tesseract-OCR") / "tesseract");
}

std::filesystem::path path_from_utf8(const std::string& text) {
    // A char8_t string is taken as UTF-8 on each platform, unlike plain char.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace core
