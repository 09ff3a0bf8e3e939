#pragma once
// What the console's system-specific halves give it: writes straight to the
// standard streams' descriptors (handles on Windows), beneath the C library's
// FILE objects, whose locks other threads and libraries take.
#include <cstddef>

namespace core::console_detail {

enum class Stream { out, error };

// Writes all `size` bytes; false when the stream cannot take them (none
// there, a reader gone). Blocks for as long as the stream does.
bool write_all(Stream stream, const char* data, std::size_t size);

// Run first on the thread that writes: a reader that closed its end must not
// end the process (SIGPIPE), only make its writes fail.
void prepare_writer_thread();

}  // namespace core::console_detail
