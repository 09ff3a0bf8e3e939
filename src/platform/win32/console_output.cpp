// The console's writes on Windows: WriteFile on the standard handles, beneath
// the C runtime's streams and their locks. Built into the core library of a
// Windows build (see src/core/CMakeLists.txt).
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/console_detail.h"

namespace core::console_detail {

bool write_all(Stream stream, const char* data, std::size_t size) {
    // A windowed program has no standard handles unless it was given some.
    HANDLE h = GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    // Line breaks as the C runtime's text mode writes them.
    std::string text;
    text.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') text += '\r';
        text += data[i];
    }
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(h, at, chunk, &wrote, nullptr) || wrote == 0) return false;
        at += wrote;
        left -= wrote;
    }
    return true;
}

void prepare_writer_thread() {}  // Windows has no SIGPIPE

}  // namespace core::console_detail
