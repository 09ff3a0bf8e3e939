#pragma once
// Diagnostic lines for standard output and standard error that no thread of
// the program waits for. A console whose text the user is selecting, or a pipe
// that nobody reads, stops every write to it: here it holds up only the thread
// that writes these lines, never a window, Stop or a cycle, nor the end of the
// process. That thread writes to the descriptors themselves, beneath the C
// library's FILE objects, so it holds no lock that another thread or a library
// takes to flush them. Lines keep their order; when that thread falls far
// behind, new lines are dropped. A process that ends through exit() first
// waits a moment for the lines said before. A child of fork() has a console
// of its own.
#include <string>

namespace core {

// The line and a line break, on standard output.
void say(const std::string& line);
// The line and a line break, on standard error.
void say_error(const std::string& line);

// Text as a toolkit writes it to its standard streams, with its own line
// breaks (Tcl's stdout and stderr channels).
void say_text(const std::string& text);
void say_error_text(const std::string& text);

// For a command-line tool, whose user waits on its output anyway: from now on
// lines are written at once, in order with the tool's own output.
void write_console_at_once();

// Waits up to `seconds` for every line said before the call to be written
// (before the process ends, and in tests that read the output); answers
// whether they were. A reader that has read nothing since a wait ran out is
// not waited for again.
bool flush_console(double seconds = 2.0);

// Ends the process now, without destructors or exit handlers (threads that
// still run use what they would tear down), once the lines said before had
// their moment to be written.
[[noreturn]] void exit_at_once(int status);

}  // namespace core
