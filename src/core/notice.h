#pragma once
// Lines for the user about what the program did on its own, from any thread:
// the store putting back a copy of emulator.json, the icon search falling back
// to its plain form. The main window shows them in its log.
#include <functional>
#include <string>

namespace core {

// Writes the line to standard error and hands it to the sink; lines said
// before a sink is set wait for it.
void notice(const std::string& line);

// The sink runs on the thread that said the line, under a lock: it only hands
// the line on. An empty sink keeps the lines that follow until the next one.
void set_notice_sink(std::function<void(const std::string&)> sink);

// Tests only: drops the lines that wait for a sink, as a new process has none.
void forget_waiting_notices_for_tests();

}  // namespace core
